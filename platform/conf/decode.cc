/*
 * Holds the non-template halves of the configuration decoder. These are the fault list and the
 * converters that DecodeValue calls for texts, booleans, integers, lists and records. A converter
 * writes *out and returns true, or adds one fault line and returns false. Integers are decoded in
 * two steps: IntegerText first turns any accepted value into integer text, and then the Go-style
 * parsers check its syntax and range for the target width. Fault texts use Go type names, as if
 * the value had been decoded without a target.
 */
#include "platform/conf/decode.h"

#include <algorithm>
#include <cmath>

#include "platform/conf/scalars.h"
#include "platform/fmt/format.h"
#include "platform/fmt/unicode_case.h"
#include "platform/strconv/format_float.h"

namespace platform::conf {

Error DecodeErrors::ToError() const {
  if (faults_.empty()) return nullptr;
  // The faults are sorted on a copy, which keeps ToError const and makes the message independent
  // of the order in which members were visited. Duplicate faults are kept and counted.
  std::vector<std::string> sorted = faults_;
  std::sort(sorted.begin(), sorted.end());
  std::string text = std::to_string(sorted.size()) + " error(s) decoding:\n";
  for (const std::string& fault : sorted) text += "\n* " + fault;
  return NewError(std::move(text));
}

namespace decode_internal {
namespace {

// The Go type that a document value has when decoded without a target.
std::string_view TypeName(const Node& node) {
  switch (node.kind()) {
    case Node::Kind::kNull:
      return "<nil>";
    case Node::Kind::kBool:
      return "bool";
    case Node::Kind::kInt:
      return "int";
    case Node::Kind::kFloat:
      return "float64";
    case Node::Kind::kString:
      return "string";
    case Node::Kind::kList:
      return "[]interface {}";
    case Node::Kind::kMap:
      return "map[string]interface {}";
  }
  // This line is reached only for a kind value outside the enumerators handled above.
  return "";
}

bool Unconvertible(const Node& node, const std::string& name, std::string_view expected,
                   DecodeErrors* errors) {
  // For example, a list given for the text member "Name" records "'Name' expected type 'string',
  // got unconvertible type '[]interface {}', value: ..." followed by the value as FormatNode
  // renders it.
  errors->Add(Format("'%s' expected type '%s', got unconvertible type '%s', value: '%s'", name,
                     expected, TypeName(node), FormatNode(node)));
  return false;
}

bool CannotParse(const std::string& name, std::string_view as, const Error& reason,
                 DecodeErrors* errors) {
  errors->Add(Format("cannot parse '%s' as %s: %s", name, as, reason));
  return false;
}

// The integer text of a float truncated toward zero, for range checks.
std::string TruncatedText(double value) {
  // Truncation goes toward zero, so 2.9 gives 2 and -2.9 gives -2. For -0.5 the result is -0.0,
  // which compares equal to 0 and is replaced by +0.0 before formatting.
  double truncated = std::trunc(value);
  return strconv::FormatFloat(truncated == 0 ? 0.0 : truncated, strconv::FloatFormat::kPlain);
}

}  // namespace

bool DecodeText(const Node& node, const std::string& name, std::string* out, DecodeErrors* errors) {
  switch (node.kind()) {
    case Node::Kind::kString:
      *out = node.string_value();
      return true;
    case Node::Kind::kBool:
      // assign(1, ...) rather than = "1": GCC 12 at -O3 warns falsely that
      // assigning a one-character literal overlaps (-Wrestrict, a known false
      // positive of its inlined std::string code).
      out->assign(1, node.bool_value() ? '1' : '0');
      return true;
    case Node::Kind::kInt:
      *out = std::to_string(node.int_value());
      return true;
    case Node::Kind::kFloat:
      *out = strconv::FormatFloat(node.float_value(), strconv::FloatFormat::kPlain);
      return true;
    // Null never gets here, because DecodeValue returns early on it. So this branch covers lists
    // and mappings.
    default:
      return Unconvertible(node, name, "string", errors);
  }
}

bool DecodeBool(const Node& node, const std::string& name, bool* out, DecodeErrors* errors) {
  switch (node.kind()) {
    case Node::Kind::kBool:
      *out = node.bool_value();
      return true;
    case Node::Kind::kInt:
      *out = node.int_value() != 0;
      return true;
    case Node::Kind::kFloat:
      *out = node.float_value() != 0;
      return true;
    case Node::Kind::kString:
      // The empty text means false and never reaches ParseGoBool.
      if (node.string_value().empty()) {
        *out = false;
        return true;
      }
      if (Error err = ParseGoBool(node.string_value(), out)) {
        return CannotParse(name, "bool", err, errors);
      }
      return true;
    default:
      return Unconvertible(node, name, "bool", errors);
  }
}

// The integer literal that `node` stands for (booleans as 1 and 0, floats
// truncated, the empty text as 0), or false with the error recorded. `type`
// is "int" or "uint".
bool IntegerText(const Node& node, const std::string& name, const std::string& type, int bits,
                 std::string* text, DecodeErrors* errors) {
  switch (node.kind()) {
    case Node::Kind::kBool:
      text->assign(1, node.bool_value() ? '1' : '0');  // see DecodeText
      return true;
    case Node::Kind::kInt:
      *text = std::to_string(node.int_value());
      return true;
    case Node::Kind::kFloat:
      // NaN is rejected here because truncation would keep it NaN, which has no integer text.
      if (std::isnan(node.float_value())) {
        return CannotParse(name, type, NewError("NaN is not an integer"), errors);
      }
      *text = TruncatedText(node.float_value());
      return true;
    case Node::Kind::kString:
      *text = node.string_value().empty() ? "0" : node.string_value();
      return true;
    default:
      return Unconvertible(node, name, type + std::to_string(bits), errors);
  }
}

bool DecodeSigned(const Node& node, const std::string& name, int bits, int64_t* out,
                  DecodeErrors* errors) {
  std::string text;
  if (!IntegerText(node, name, "int", bits, &text, errors)) return false;
  // bits is the target width, so 300 for an int8 member fails here as a range fault named "int".
  if (Error err = ParseGoInt(text, bits, out)) return CannotParse(name, "int", err, errors);
  return true;
}

bool DecodeUnsigned(const Node& node, const std::string& name, int bits, uint64_t* out,
                    DecodeErrors* errors) {
  std::string text;
  if (!IntegerText(node, name, "uint", bits, &text, errors)) return false;
  if (Error err = ParseGoUint(text, bits, out)) return CannotParse(name, "uint", err, errors);
  return true;
}

// Example: "a,,b" gives three texts "a", "" and "b"; "a," gives "a" and "". An empty mapping gives
// no elements. A non-empty mapping or any other scalar becomes a single element.
std::vector<Node> ListItems(const Node& node) {
  if (node.is_list()) return node.items();
  if (node.is_map() && node.members().empty()) return {};
  if (node.kind() == Node::Kind::kString) {
    std::vector<Node> items;
    const std::string& text = node.string_value();
    if (text.empty()) return items;
    size_t start = 0;
    while (true) {
      size_t comma = text.find(',', start);
      // When no comma is left, comma is npos and substr takes the rest of the text, so the last
      // piece is always added.
      items.push_back(Node::String(text.substr(start, comma - start)));
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
    return items;
  }
  return {node};
}

void ExpectedMap(const Node& node, const std::string& name, DecodeErrors* errors) {
  // The table is indexed by the numeric value of the kind, so it must follow the order of
  // Node::Kind's enumerators.
  static constexpr std::string_view kKinds[] = {"invalid", "bool",  "int", "float64",
                                                "string",  "slice", "map"};
  errors->Add(Format("'%s' expected a map, got '%s'", name, kKinds[static_cast<int>(node.kind())]));
}

const Node* FindField(const Node& map, std::string_view field) {
  // An exact key wins over folded matches. Among several keys that match only under case folding,
  // the first in the mapping's member order is taken.
  if (const Node* exact = map.Find(field)) return exact;
  for (const Node::Member& m : map.members()) {
    if (EqualFold(m.first, field)) return &m.second;
  }
  return nullptr;
}

}  // namespace decode_internal
}  // namespace platform::conf
