#include "platform/log/formatter.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/fmt/format.h"
#include "platform/fmt/utf8.h"

namespace platform::log {
namespace {

using Member = std::pair<std::string, std::string_view>;

// The fields by their written names, "fields." put before a name that the
// layout uses for the entry itself, in ascending byte order.
std::vector<Member> FieldMembers(const Fields& fields) {
  std::vector<Member> members;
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
  if (renamed) std::sort(members.begin(), members.end());
  return members;
}

bool IsSafeForText(std::string_view value) {
  return std::all_of(value.begin(), value.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '/' || c == '@' || c == '^' || c == '+';
  });
}

void AppendTextItem(std::string* line, std::string_view key, std::string_view value) {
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

void AppendJSONString(std::string* out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out->push_back('"');
  while (!text.empty()) {
    const Rune r = DecodeRune(text);
    const char32_t c = r.value;
    if (!r.valid) {
      out->append("\\ufffd");
    } else if (c == '"' || c == '\\') {
      out->push_back('\\');
      out->push_back(static_cast<char>(c));
    } else if (c == '\n') {
      out->append("\\n");
    } else if (c == '\r') {
      out->append("\\r");
    } else if (c == '\t') {
      out->append("\\t");
    } else if (c < 0x20 || c == '<' || c == '>' || c == '&') {
      out->append("\\u00");
      out->push_back(kHex[c >> 4]);
      out->push_back(kHex[c & 0xF]);
    } else if (c == 0x2028 || c == 0x2029) {
      out->append(c == 0x2028 ? "\\u2028" : "\\u2029");
    } else {
      out->append(text.substr(0, r.size));
    }
    text.remove_prefix(r.size);
  }
  out->push_back('"');
}

class JSONFormatter final : public Formatter {
 public:
  std::string Format(const Record& record) const override {
    const std::string time = record.time.FormatRFC3339();
    std::vector<Member> members = FieldMembers(record.fields);
    members.emplace_back("time", time);
    members.emplace_back("msg", record.message);
    members.emplace_back("level", LevelName(record.level));
    std::sort(members.begin(), members.end(),
              [](const Member& a, const Member& b) { return a.first < b.first; });
    std::string line;
    line.reserve(64 + record.message.size());
    line.push_back('{');
    for (const auto& [name, value] : members) {
      if (line.size() > 1) line.push_back(',');
      AppendJSONString(&line, name);
      line.push_back(':');
      AppendJSONString(&line, value);
    }
    line.append("}\n");
    return line;
  }
};

}  // namespace

std::unique_ptr<Formatter> NewTextFormatter() { return std::make_unique<TextFormatter>(); }
std::unique_ptr<Formatter> NewJSONFormatter() { return std::make_unique<JSONFormatter>(); }

}  // namespace platform::log
