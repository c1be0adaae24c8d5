// The prepared statements that one connection keeps, by key (the statement
// text, with whatever else tells two statements apart): at most kCapacity,
// the least recently used leaving first. The cache only keeps them; the
// driver prepares and releases them. Belongs to its connection's thread.
//
//   if (Stmt* hit = cache.Find(text)) return *hit;
//   Stmt st = Prepare(text);
//   if (std::optional<Stmt> old = cache.Add(std::string(text), st)) Release(*old);
#pragma once

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::sql {

template <class Statement>
class StatementCache {
 public:
  static constexpr size_t kCapacity = 32;

  // The statement under `key`, now the most recently used; null when none.
  // The pointer holds until the cache next changes.
  Statement* Find(std::string_view key) {
    for (size_t i = entries_.size(); i-- > 0;) {
      if (entries_[i].key == key) {
        auto at = entries_.begin() + static_cast<std::ptrdiff_t>(i);
        std::rotate(at, at + 1, entries_.end());
        return &entries_.back().statement;
      }
    }
    return nullptr;
  }

  // Keeps `statement` under `key` as the most recently used. When the cache
  // was full, returns the least recently used statement, now out of the
  // cache, for the caller to release.
  std::optional<Statement> Add(std::string key, Statement statement) {
    std::optional<Statement> evicted;
    if (entries_.size() == kCapacity) {
      evicted = std::move(entries_.front().statement);
      entries_.erase(entries_.begin());
    }
    entries_.push_back({std::move(key), std::move(statement)});
    return evicted;
  }

  // Drops the entry that holds `statement`.
  void Erase(const Statement& statement) {
    std::erase_if(entries_, [&](const Entry& e) { return e.statement == statement; });
  }

  // Hands every statement to `release`, then empties the cache.
  template <class Release>
  void Clear(Release release) {
    for (Entry& e : entries_) release(e.statement);
    entries_.clear();
  }

 private:
  struct Entry {
    std::string key;
    Statement statement;
  };
  std::vector<Entry> entries_;  // least recently used first
};

}  // namespace platform::sql
