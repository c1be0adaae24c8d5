// Fuzz target of the printf formatter: a format text from the input with up
// to four arguments of every kind, and Quote of the same text. An argument is
// never read as a template, so "%s" of a text argument gives it back unchanged.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/error/error.h"
#include "platform/fmt/format.h"
#include "platform/fuzz/input.h"

namespace {

struct Record {
  std::string text;
};

std::string FormatValue(const Record& r, bool with_field_names) {
  return with_field_names ? "{text:" + r.text + "}" : "{" + r.text + "}";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  platform::fuzz::Input in(data, size);
  const int count = in.Byte() % 5;
  // Texts and records are kept alive here: arguments only view them.
  std::vector<std::string> texts;
  std::vector<Record> records;
  texts.reserve(count);
  records.reserve(count);
  std::vector<platform::FormatArg> args;
  for (int i = 0; i < count; ++i) {
    switch (in.Byte() % 11) {
      case 0:
        args.emplace_back(texts.emplace_back(in.Text(64)));
        break;
      case 1:
        args.emplace_back((in.Byte() & 1) != 0);
        break;
      case 2:
        args.emplace_back(in.Value<int64_t>());
        break;
      case 3:
        args.emplace_back(in.Value<uint64_t>());
        break;
      case 4:
        args.emplace_back(in.Value<int>());
        break;
      case 5:
        args.emplace_back(in.Value<uint8_t>());
        break;
      case 6:
        args.emplace_back(in.Value<float>());
        break;
      case 7:
        args.emplace_back(in.Value<double>());
        break;
      case 8:
        args.emplace_back(platform::NewError(std::string(in.Text(32))));
        break;
      case 9:
        args.emplace_back(platform::Error());
        break;
      default:
        args.emplace_back(records.emplace_back(Record{std::string(in.Text(32))}));
        break;
    }
  }
  const std::string_view format = in.Rest();
  std::string out;
  switch (args.size()) {
    case 0:
      out = platform::Sprintf(format, {});
      break;
    case 1:
      out = platform::Sprintf(format, {args[0]});
      break;
    case 2:
      out = platform::Sprintf(format, {args[0], args[1]});
      break;
    case 3:
      out = platform::Sprintf(format, {args[0], args[1], args[2]});
      break;
    default:
      out = platform::Sprintf(format, {args[0], args[1], args[2], args[3]});
      break;
  }
  platform::Quote(format);
  if (platform::Format("%s", format) != format) std::abort();
  return 0;
}
