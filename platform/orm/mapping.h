// How a record type maps to the columns of a table: one entry per mapped
// field, in field order, naming the column, the member and whether the
// column accepts NULL. A record type T makes its mapping known by declaring,
// in its own namespace,
//   const platform::orm::Mapping<T>& OrmMapping(const T*);
// which the object mapper finds by argument-dependent lookup.
//
//   const platform::orm::Mapping<Card>& OrmMapping(const Card*) {
//     static const platform::orm::Mapping<Card> m({{"ID", &Card::id, false}, {"AT", &Card::at}});
//     return m;
//   }
//
// Field types: std::string (text), float (32-bit number), platform::Time.
// Zero values (empty text, 0, the zero time) are what record conditions and
// updates skip. A Mapping is immutable once built and shared by all threads.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "platform/error/error.h"
#include "platform/sql/driver.h"
#include "platform/sql/value.h"
#include "platform/time/time.h"

namespace platform::orm {

enum class FieldKind { kText, kFloat32, kTime };

struct ColumnInfo {
  std::string name;
  FieldKind kind;
  bool nullable;
};

// Reads column `column` of the current row of `rows` into `*out`: NULL
// leaves the zero value; times are turned to the local zone.
Error ReadText(const sql::Rows& rows, int column, std::string* out);
Error ReadFloat32(const sql::Rows& rows, int column, float* out);
Error ReadTime(const sql::Rows& rows, int column, Time* out);

template <class T>
class Mapping {
 public:
  using Member = std::variant<std::string T::*, float T::*, Time T::*>;
  struct Column {
    std::string name;
    Member member;
    bool nullable = true;
  };

  explicit Mapping(std::vector<Column> columns) : columns_(std::move(columns)) {
    for (const Column& c : columns_) {
      infos_.push_back({c.name, static_cast<FieldKind>(c.member.index()), c.nullable});
    }
  }

  const std::vector<ColumnInfo>& columns() const { return infos_; }

  // The record's field values, one per column, in column order.
  void Values(const T& record, std::vector<sql::Value>* out) const {
    out->clear();
    out->reserve(columns_.size());
    for (const Column& c : columns_) {
      std::visit([&](auto member) { out->emplace_back(record.*member); }, c.member);
    }
  }

  Error Read(T* record, size_t field, const sql::Rows& rows, int column) const {
    return std::visit(
        [&](auto member) -> Error {
          using M = std::remove_reference_t<decltype(record->*member)>;
          if constexpr (std::is_same_v<M, std::string>)
            return ReadText(rows, column, &(record->*member));
          if constexpr (std::is_same_v<M, float>)
            return ReadFloat32(rows, column, &(record->*member));
          if constexpr (std::is_same_v<M, Time>) return ReadTime(rows, column, &(record->*member));
        },
        columns_[field].member);
  }

 private:
  std::vector<Column> columns_;
  std::vector<ColumnInfo> infos_;
};

}  // namespace platform::orm
