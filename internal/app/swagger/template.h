// A minimal text template for the API description: literal text with
// actions "{{.Field}}", which insert a field's text unchanged, and
// "{{func .Field}}", which insert what a named function makes of a field.
// Blanks around the words of an action are ignored; "}}" outside an action is
// literal text.
//
//   Template t("info", {{"upper", Upper}});
//   if (!t.Parse("Hello {{upper .Name}}")) t.Execute({{"Name", std::string("x")}}, &out);
//
// A parsed template is immutable; Execute may run on several threads at once.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/error/error.h"

namespace app::swagger {

class Template {
 public:
  // A field's value: a text or a list of texts.
  using Value = std::variant<std::string, std::vector<std::string>>;
  using Data = std::map<std::string, Value, std::less<>>;
  // Stores in `*out` what the function makes of `arg`, or fails.
  using Func = std::function<platform::Error(const Value& arg, std::string* out)>;
  using FuncMap = std::map<std::string, Func, std::less<>>;

  Template(std::string name, FuncMap funcs);

  // Parses `text` as the template's body. Fails on an unclosed or malformed
  // action and on a function that is not defined.
  platform::Error Parse(std::string_view text);

  // Appends the rendering of the body with `data` to `*out`. Fails on a
  // field that `data` lacks, on a function's failure, and on a list inserted
  // without a function; `*out` may then hold part of the rendering.
  platform::Error Execute(const Data& data, std::string* out) const;

 private:
  // Literal text (empty field) or an action.
  struct Piece {
    std::string text;
    std::string func;   // empty: insert the field's text
    std::string field;  // empty: literal text
  };

  platform::Error Fail(int line, std::string_view what) const;

  std::string name_;
  FuncMap funcs_;
  std::vector<Piece> pieces_;
  std::vector<int> lines_;  // the line of each piece, for error texts
};

}  // namespace app::swagger
