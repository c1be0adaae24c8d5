/*
 * Implements Sprintf by scanning the format for verbs, parsing each verb's flags, width and
 * precision into a Spec, and handing the next argument to a Printer. The Printer visits the
 * argument's variant alternative and picks the overload for its kind. Every path ends in Pad or
 * PadNumber, which apply the width and the "-" and "0" flags. Quoting and hex helpers sit
 * underneath. Bad verbs, missing arguments and extra arguments are written inline instead of
 * failing.
 */
#include "platform/fmt/format.h"

#include "platform/fmt/utf8.h"
#include "platform/strconv/format_float.h"

namespace platform {
namespace {

constexpr char kLowerHex[] = "0123456789abcdef";
constexpr char kUpperHex[] = "0123456789ABCDEF";

// The flags, width and precision of one verb.
struct Spec {
  bool minus = false;
  bool plus = false;
  bool sharp = false;
  bool zero = false;
  bool space = false;
  // Set only for the v verb, where Sprintf moves the "+" flag here.
  bool plus_v = false;  // "%+v": records with field names, errors with their stack
  // -1 means not given; 0 is a real value, e.g. "%.s" prints nothing.
  int width = -1;
  int precision = -1;
};

// Writes `body` padded with blanks (or zeros, with the "0" flag) to the
// width, counted in runes.
void Pad(std::string* out, std::string_view body, const Spec& spec) {
  // Counting runes, not bytes, means "é" under "%3s" gets two blanks.
  const size_t runes = spec.width > 0 ? RuneCount(body) : 0;
  const size_t fill = spec.width > 0 && runes < static_cast<size_t>(spec.width)
                          ? static_cast<size_t>(spec.width) - runes
                          : 0;
  if (spec.minus) {
    out->append(body);
    out->append(fill, ' ');
  } else {
    out->append(fill, spec.zero ? '0' : ' ');
    out->append(body);
  }
}

// Pads a signed number: with the "0" flag the zeros go after the sign.
void PadNumber(std::string* out, std::string_view body, const Spec& spec) {
  // Example: "%08g" of -1.5 writes "-", then pads "1.5" to width 7 as "00001.5", giving
  // "-00001.5".
  if (spec.zero && !spec.minus && !body.empty() &&
      (body[0] == '-' || body[0] == '+' || body[0] == ' ')) {
    out->push_back(body[0]);
    Spec rest = spec;
    rest.width = spec.width - 1;
    Pad(out, body.substr(1), rest);
    return;
  }
  Pad(out, body, spec);
}

std::string_view TruncateRunes(std::string_view text, int precision) {
  if (precision < 0) return text;
  size_t at = 0;
  // Precision counts runes, so "%.2s" of "héllo" keeps three bytes: h plus the two-byte é.
  for (int n = 0; n < precision && at < text.size(); ++n) {
    at += DecodeRune(text.substr(at)).size;
  }
  return text.substr(0, at);
}

void AppendEscapedRune(std::string* out, char32_t rune, char quote, bool ascii_only) {
  // Escapes the active quote character and the backslash before anything else, since both may be
  // printable.
  if (rune == static_cast<char32_t>(quote) || rune == '\\') {
    out->push_back('\\');
    out->push_back(static_cast<char>(rune));
    return;
  }
  // ascii_only (the "+" flag of %q) also escapes printable runes at or above 0x80.
  if (ascii_only ? rune < 0x80 && IsPrint(rune) : IsPrint(rune)) {
    AppendRune(out, rune);
    return;
  }
  switch (rune) {
    case '\a':
      out->append("\\a");
      return;
    case '\b':
      out->append("\\b");
      return;
    case '\f':
      out->append("\\f");
      return;
    case '\n':
      out->append("\\n");
      return;
    case '\r':
      out->append("\\r");
      return;
    case '\t':
      out->append("\\t");
      return;
    case '\v':
      out->append("\\v");
      return;
  }
  auto append_hex = [out](const char* prefix, char32_t value, int digits) {
    out->append(prefix);
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) {
      out->push_back(kLowerHex[(value >> shift) & 0xF]);
    }
  };
  // Example: 0x1B becomes "\x1b"; non-printable runes below 0x10000 take four digits, others
  // eight.
  if (rune < ' ' || rune == 0x7F) {
    append_hex("\\x", rune, 2);
  } else if (rune < 0x10000) {
    append_hex("\\u", rune, 4);
  } else {
    append_hex("\\U", rune, 8);
  }
}

std::string QuoteWith(std::string_view text, char quote, bool ascii_only) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back(quote);
  while (!text.empty()) {
    const Rune r = DecodeRune(text);
    // An invalid byte is written as \x plus its two hex digits, e.g. byte 0xFF as "\xff", and
    // decoding resumes after r.size bytes.
    if (!r.valid) {
      out.append("\\x");
      out.push_back(kLowerHex[static_cast<unsigned char>(text[0]) >> 4]);
      out.push_back(kLowerHex[static_cast<unsigned char>(text[0]) & 0xF]);
    } else {
      AppendEscapedRune(&out, r.value, quote, ascii_only);
    }
    text.remove_prefix(r.size);
  }
  out.push_back(quote);
  return out;
}

std::string HexBytes(std::string_view bytes, bool upper) {
  const char* digits = upper ? kUpperHex : kLowerHex;
  std::string out;
  out.reserve(bytes.size() * 2);
  // High nibble first: "Hi" gives "4869".
  for (unsigned char b : bytes) {
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 0xF]);
  }
  return out;
}

// Go's fmtInteger: precision as a minimum digit count, "0" flag padding
// after the sign, "+" and " " signs, "#" giving 0x for hexadecimal.
void FormatInteger(std::string* out, uint64_t magnitude, bool negative, int base, bool upper,
                   const Spec& spec) {
  int min_digits = 1;
  if (spec.precision >= 0) {
    min_digits = spec.precision;
    // Zero precision with a zero value prints no digits, only width padding; the new Spec drops
    // every flag but width.
    if (min_digits == 0 && magnitude == 0) {
      Pad(out, "", Spec{.width = spec.width});
      return;
    }
  } else if (spec.zero && !spec.minus && spec.width > 0) {
    // The "0" flag becomes a digit count: "%05d" of -42 needs 4 digits, giving "-0042" with no
    // padding left.
    min_digits = spec.width - ((negative || spec.plus || spec.space) ? 1 : 0);
  }
  const char* digits = upper ? kUpperHex : kLowerHex;
  // Digits come out least significant first and are reversed when appended.
  std::string reversed;
  do {
    reversed.push_back(digits[magnitude % base]);
    magnitude /= base;
  } while (magnitude != 0);
  while (static_cast<int>(reversed.size()) < min_digits) reversed.push_back('0');
  std::string body;
  if (negative) {
    body.push_back('-');
  } else if (spec.plus) {
    body.push_back('+');
  } else if (spec.space) {
    body.push_back(' ');
  }
  if (spec.sharp && base == 16) body.append(upper ? "0X" : "0x");
  body.append(reversed.rbegin(), reversed.rend());
  Spec pad = spec;
  pad.zero = false;  // zeros, when asked for, are already digits
  Pad(out, body, pad);
}

// Go's %v of a float: the general form of strconv, with a "+" for the plus flag.
template <class F>
std::string ShortestFloat(F value, bool plus) {
  std::string text = strconv::FormatFloat(value, strconv::FloatFormat::kGeneral);
  // Checks both signs so a negative or already signed text never gets a second one.
  if (plus && text[0] != '-' && text[0] != '+') text.insert(0, 1, '+');
  return text;
}

class Printer {
 public:
  explicit Printer(std::string* out) : out_(out) {}

  void Print(const FormatArg& arg, char32_t verb, const Spec& spec) {
    // std::visit calls the PrintValue overload for whichever alternative the argument holds.
    std::visit([&](const auto& v) { PrintValue(arg, v, verb, spec); }, arg.value());
  }

  // "type=value" of an argument, as bad verbs and surplus arguments show it.
  void PrintTyped(const FormatArg& arg) {
    // A null error prints just "<nil>", with no type name.
    if (const Error* err = std::get_if<Error>(&arg.value()); err && !*err) {
      out_->append("<nil>");
      return;
    }
    out_->append(TypeName(arg));
    out_->push_back('=');
    Print(arg, 'v', Spec{});
  }

 private:
  static const char* TypeName(const FormatArg& arg) {
    // Indices follow the order of FormatArg::Value; reordering that variant changes these names.
    // Index 7, a custom value, prints as "value".
    switch (arg.value().index()) {
      case 0:
        return "string";
      case 1:
        return "bool";
      case 2:
      case 3:
        // Integers without a recorded type name default to "int".
        return arg.type_name() ? arg.type_name() : "int";
      case 4:
        return "float32";
      case 5:
        return "float64";
      case 6:
        return "error";
      default:
        return "value";
    }
  }

  // Example: "%d" of a text "x" writes "%!d(string=x)".
  void BadVerb(const FormatArg& arg, char32_t verb) {
    out_->append("%!");
    AppendRune(out_, verb);
    out_->push_back('(');
    PrintTyped(arg);
    out_->push_back(')');
  }

  void PrintString(const FormatArg& arg, std::string_view s, char32_t verb, const Spec& spec) {
    switch (verb) {
      case 'v':
      case 's':
        Pad(out_, TruncateRunes(s, spec.precision), spec);
        return;
      case 'q':
        // Truncates before quoting, so precision counts runes of the text, not of its quoted form.
        Pad(out_, QuoteWith(TruncateRunes(s, spec.precision), '"', spec.plus), spec);
        return;
      case 'x':
      case 'X': {
        std::string hex = HexBytes(s, verb == 'X');
        // An empty text gets no 0x prefix even with "#".
        if (spec.sharp && !hex.empty()) hex.insert(0, verb == 'X' ? "0X" : "0x");
        Pad(out_, hex, spec);
        return;
      }
      default:
        BadVerb(arg, verb);
    }
  }

  void PrintValue(const FormatArg& arg, std::string_view s, char32_t verb, const Spec& spec) {
    PrintString(arg, s, verb, spec);
  }

  void PrintValue(const FormatArg& arg, bool b, char32_t verb, const Spec& spec) {
    if (verb == 'v' || verb == 't') {
      Pad(out_, b ? "true" : "false", spec);
    } else {
      BadVerb(arg, verb);
    }
  }

  void PrintInteger(const FormatArg& arg, uint64_t magnitude, bool negative, char32_t verb,
                    const Spec& spec) {
    switch (verb) {
      case 'v':
      case 'd':
        FormatInteger(out_, magnitude, negative, 10, false, spec);
        return;
      case 'x':
      case 'X':
        FormatInteger(out_, magnitude, negative, 16, verb == 'X', spec);
        return;
      case 'q':
        // Negative values and values above 0x10FFFF print a fixed quoted text; surrogate codes
        // 0xD800 to 0xDFFF are replaced by 0xFFFD before escaping.
        if (!negative && magnitude <= 0x10FFFF) {
          char32_t rune = static_cast<char32_t>(magnitude);
          if (rune >= 0xD800 && rune <= 0xDFFF) rune = 0xFFFD;
          std::string quoted(1, '\'');
          AppendEscapedRune(&quoted, rune, '\'', spec.plus);
          quoted.push_back('\'');
          Pad(out_, quoted, spec);
        } else {
          Pad(out_, "'\xEF\xBF\xBD'", spec);
        }
        return;
      default:
        BadVerb(arg, verb);
    }
  }

  void PrintValue(const FormatArg& arg, int64_t i, char32_t verb, const Spec& spec) {
    // Subtracting in unsigned arithmetic handles the minimum: -9223372036854775808 yields
    // magnitude 9223372036854775808, which negating the int64 could not hold.
    const uint64_t magnitude = i < 0 ? 0 - static_cast<uint64_t>(i) : static_cast<uint64_t>(i);
    PrintInteger(arg, magnitude, i < 0, verb, spec);
  }

  void PrintValue(const FormatArg& arg, uint64_t u, char32_t verb, const Spec& spec) {
    PrintInteger(arg, u, false, verb, spec);
  }

  template <class F>
  void PrintFloat(const FormatArg& arg, F value, char32_t verb, const Spec& spec) {
    // Only v and g are accepted; PadNumber keeps "0" padding after the sign.
    if (verb == 'v' || verb == 'g') {
      PadNumber(out_, ShortestFloat(value, spec.plus), spec);
    } else {
      BadVerb(arg, verb);
    }
  }

  void PrintValue(const FormatArg& arg, FormatArg::Float32 f, char32_t verb, const Spec& spec) {
    PrintFloat(arg, f.value, verb, spec);
  }

  void PrintValue(const FormatArg& arg, double d, char32_t verb, const Spec& spec) {
    PrintFloat(arg, d, verb, spec);
  }

  void PrintValue(const FormatArg& arg, const Error& err, char32_t verb, const Spec& spec) {
    // A null error under any verb but v prints text such as "%!s(<nil>)", with no padding and no
    // type.
    if (!err) {
      if (verb == 'v') {
        Pad(out_, "<nil>", spec);
      } else {
        out_->append("%!");
        AppendRune(out_, verb);
        out_->append("(<nil>)");
      }
      return;
    }
    switch (verb) {
      case 'v':
        // plus_v picks DetailedText, which for stack errors adds the trace.
        Pad(out_, spec.plus_v ? err->DetailedText() : err->Text(), spec);
        return;
      case 's':
      case 'q':
      case 'x':
      case 'X':
        // These verbs format the plain text, so %s never shows a stack.
        PrintString(arg, err->Text(), verb, spec);
        return;
      default:
        BadVerb(arg, verb);
    }
  }

  void PrintValue(const FormatArg& arg, const FormatArg::Custom& custom, char32_t verb,
                  const Spec& spec) {
    // The custom function gets plus_v, so "%+v" asks for field names.
    const std::string text = custom(spec.plus_v);
    // %d pads the custom text untruncated; other verbs go through PrintString, where unsupported
    // ones report the type as "value".
    if (verb == 'd') {
      Pad(out_, text, spec);
    } else {
      PrintString(arg, text, verb, spec);
    }
  }

  std::string* out_;
};

}  // namespace

std::string Quote(std::string_view text) { return QuoteWith(text, '"', false); }

std::string Sprintf(std::string_view format, std::initializer_list<FormatArg> args) {
  std::string out;
  // Capacity guess of 16 bytes per argument; the string still grows as needed.
  out.reserve(format.size() + 16 * args.size());
  Printer printer(&out);
  auto next_arg = args.begin();
  size_t i = 0;
  while (i < format.size()) {
    const size_t percent = format.find('%', i);
    if (percent == std::string_view::npos) {
      out.append(format.substr(i));
      break;
    }
    out.append(format.substr(i, percent - i));
    i = percent + 1;

    Spec spec;
    for (; i < format.size(); ++i) {
      const char c = format[i];
      if (c == '-') {
        spec.minus = true;
        spec.zero = false;  // padding goes to the right
      } else if (c == '+') {
        spec.plus = true;
      } else if (c == '#') {
        spec.sharp = true;
      } else if (c == ' ') {
        spec.space = true;
      } else if (c == '0') {
        // A "0" after "-" is ignored, keeping left justification.
        spec.zero = !spec.minus;
      } else {
        break;
      }
    }
    auto parse_number = [&]() {
      int n = 0;
      // Accumulation stops once n reaches 1000000, so width and precision cannot overflow int.
      while (i < format.size() && format[i] >= '0' && format[i] <= '9' && n < 1000000) {
        n = n * 10 + (format[i++] - '0');
      }
      return n;
    };
    if (i < format.size() && format[i] >= '0' && format[i] <= '9') spec.width = parse_number();
    if (i < format.size() && format[i] == '.') {
      ++i;
      // A "." without digits gives precision 0.
      spec.precision = parse_number();
    }
    if (i >= format.size()) {
      // Reached when the format ends after "%" or its flags, as in "abc%-".
      out.append("%!(NOVERB)");
      break;
    }
    const Rune verb = DecodeRune(format.substr(i));
    i += verb.size;
    // %% consumes no argument; any flags or width before it are dropped.
    if (verb.value == '%') {
      out.push_back('%');
      continue;
    }
    if (next_arg == args.end()) {
      // Example: Format("%d") writes "%!d(MISSING)".
      out.append("%!");
      AppendRune(&out, verb.value);
      out.append("(MISSING)");
      continue;
    }
    if (verb.value == 'v') {
      // For v the "+" flag selects field names or stacks rather than a sign, so "%+v" of 5 prints
      // "5".
      spec.plus_v = spec.plus;
      spec.plus = false;
    }
    printer.Print(*next_arg++, verb.value, spec);
  }
  if (next_arg != args.end()) {
    // Example: Format("%d", 1, "x") gives "1%!(EXTRA string=x)".
    out.append("%!(EXTRA ");
    for (auto it = next_arg; it != args.end(); ++it) {
      if (it != next_arg) out.append(", ");
      printer.PrintTyped(*it);
    }
    out.push_back(')');
  }
  return out;
}

}  // namespace platform
