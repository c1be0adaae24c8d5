/*
 * Turns a Record into one text or JSON log line. Both layouts take the fields from FieldMembers,
 * which renames the three names an entry uses for itself. The text layout writes time, level and
 * message ahead of the fields, while the JSON layout adds those three as members and sorts
 * everything by name.
 */
#include "platform/log/formatter.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/fmt/format.h"
#include "platform/json/writer.h"

namespace platform::log {
namespace {

using Member = std::pair<std::string, std::string_view>;

// The fields by their written names, "fields." put before a name that the
// layout uses for the entry itself, in ascending byte order.
std::vector<Member> FieldMembers(const Fields& fields) {
  std::vector<Member> members;
  // Three spare slots for the members JSONFormatter appends.
  members.reserve(fields.size() + 3);
  bool renamed = false;
  for (const auto& [name, value] : fields) {
    if (name == "time" || name == "msg" || name == "level") {
      members.emplace_back("fields." + name, value);
      renamed = true;
    } else {
      members.emplace_back(name, value);
    }
  }
  // Renaming can break the map's order: fields a, g, msg become a, g, fields.msg, which sorting
  // turns into a, fields.msg, g.
  if (renamed) std::sort(members.begin(), members.end());
  return members;
}

// An empty value passes, so an empty field is written bare as "name=".
bool IsSafeForText(std::string_view value) {
  return std::all_of(value.begin(), value.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '/' || c == '@' || c == '^' || c == '+';
  });
}

void AppendTextItem(std::string* line, std::string_view key, std::string_view value) {
  // A space separates items and never leads the line.
  if (!line->empty()) line->push_back(' ');
  line->append(key);
  line->push_back('=');
  if (IsSafeForText(value)) {
    line->append(value);
  } else {
    line->append(Quote(value));
  }
}

class TextFormatter final : public Formatter {
 public:
  std::string Format(const Record& record) const override {
    std::string line;
    line.reserve(64 + record.message.size());
    AppendTextItem(&line, "time", record.time.FormatRFC3339());
    AppendTextItem(&line, "level", LevelName(record.level));
    if (!record.message.empty()) AppendTextItem(&line, "msg", record.message);
    for (const auto& [name, value] : FieldMembers(record.fields)) {
      AppendTextItem(&line, name, value);
    }
    line.push_back('\n');
    return line;
  }
};

class JSONFormatter final : public Formatter {
 public:
  std::string Format(const Record& record) const override {
    const std::string time = record.time.FormatRFC3339();
    std::vector<Member> members = FieldMembers(record.fields);
    members.emplace_back("time", time);
    // Unlike the text layout, msg is written even when empty.
    members.emplace_back("msg", record.message);
    members.emplace_back("level", LevelName(record.level));
    std::sort(members.begin(), members.end(),
              [](const Member& a, const Member& b) { return a.first < b.first; });
    std::string line;
    line.reserve(64 + record.message.size());
    line.push_back('{');
    for (const auto& [name, value] : members) {
      // Anything past the opening brace means a member came before and needs a comma.
      if (line.size() > 1) line.push_back(',');
      platform::json::AppendQuoted(&line, name);
      line.push_back(':');
      platform::json::AppendQuoted(&line, value);
    }
    line.append("}\n");
    return line;
  }
};

}  // namespace

std::unique_ptr<Formatter> NewTextFormatter() { return std::make_unique<TextFormatter>(); }
std::unique_ptr<Formatter> NewJSONFormatter() { return std::make_unique<JSONFormatter>(); }

}  // namespace platform::log
