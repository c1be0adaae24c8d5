/*
 * A small template engine. Parse splits text into literal pieces and "{{ [func] .Field }}"
 * actions, checks each action's syntax and that its function exists, and records the line each
 * piece starts on. Execute then walks the pieces: it appends literals, looks up fields in Data,
 * and passes each field through its function if one is named. Parse must run before Execute.
 * Errors read "template: name:line: message".
 */
#include "internal/app/swagger/template.h"

#include <algorithm>

namespace app::swagger {
namespace {

constexpr std::string_view kOpen = "{{";
constexpr std::string_view kClose = "}}";

bool IsIdentifier(std::string_view word) {
  if (word.empty()) return false;
  return std::all_of(word.begin(), word.end(), [](char c) {
    return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  });
}

std::vector<std::string_view> SplitWords(std::string_view text) {
  std::vector<std::string_view> words;
  size_t pos = 0;
  while (true) {
    pos = text.find_first_not_of(" \t\r\n", pos);
    if (pos == std::string_view::npos) return words;
    // find_first_of returns npos after the last word; min clamps that to size, so the last word
    // runs to the end.
    size_t end = std::min(text.find_first_of(" \t\r\n", pos), text.size());
    words.push_back(text.substr(pos, end - pos));
    pos = end;
  }
}

}  // namespace

Template::Template(std::string name, FuncMap funcs)
    : name_(std::move(name)), funcs_(std::move(funcs)) {}

platform::Error Template::Fail(int line, std::string_view what) const {
  return platform::NewError("template: " + name_ + ":" + std::to_string(line) + ": " +
                            std::string(what));
}

platform::Error Template::Parse(std::string_view text) {
  std::vector<Piece> pieces;
  std::vector<int> lines;
  int line = 1;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t open = text.find(kOpen, pos);
    // When no "{{" remains, open is npos, and substr clamps the length, so the literal runs to the
    // end of the text.
    std::string_view literal = text.substr(pos, open - pos);
    if (!literal.empty()) {
      pieces.push_back(Piece{std::string(literal), "", ""});
      lines.push_back(line);
      line += static_cast<int>(std::count(literal.begin(), literal.end(), '\n'));
    }
    if (open == std::string_view::npos) break;
    size_t close = text.find(kClose, open + kOpen.size());
    if (close == std::string_view::npos) return Fail(line, "unclosed action");
    std::string_view action = text.substr(open + kOpen.size(), close - open - kOpen.size());
    std::vector<std::string_view> words = SplitWords(action);
    // An action holds one word (".Field") or two ("func .Field"); for example "{{ marshal .Schemes
    // }}" splits into "marshal" and ".Schemes".
    if (words.empty() || words.size() > 2) return Fail(line, "malformed action");
    std::string_view field = words.back();
    // A lone "." fails here because IsIdentifier rejects the empty name after the dot.
    if (!field.starts_with('.') || !IsIdentifier(field.substr(1))) {
      return Fail(line, "malformed field " + std::string(field));
    }
    std::string func;
    if (words.size() == 2) {
      func = std::string(words.front());
      if (funcs_.find(func) == funcs_.end()) {
        return Fail(line, "function \"" + func + "\" not defined");
      }
    }
    pieces.push_back(Piece{"", std::move(func), std::string(field.substr(1))});
    lines.push_back(line);
    // Line feeds inside the action are counted too, so the line numbers of later pieces stay
    // right.
    line += static_cast<int>(std::count(action.begin(), action.end(), '\n'));
    pos = close + kClose.size();
  }
  // Assigned only on success, so a failed Parse keeps the pieces of the last successful one.
  pieces_ = std::move(pieces);
  lines_ = std::move(lines);
  return nullptr;
}

platform::Error Template::Execute(const Data& data, std::string* out) const {
  for (size_t i = 0; i < pieces_.size(); ++i) {
    const Piece& piece = pieces_[i];
    if (piece.field.empty()) {
      out->append(piece.text);
      continue;
    }
    auto value = data.find(piece.field);
    // Text already appended to out stays there on failure; RenderDoc discards it by returning the
    // template instead.
    if (value == data.end()) return Fail(lines_[i], "no field " + piece.field);
    if (!piece.func.empty()) {
      std::string result;
      // The lookup cannot miss, because Parse rejected any action whose function was not in
      // funcs_.
      if (platform::Error err = funcs_.find(piece.func)->second(value->second, &result)) {
        return Fail(lines_[i], "calling " + piece.func + ": " + err->Text());
      }
      out->append(result);
    } else if (const std::string* text = std::get_if<std::string>(&value->second)) {
      out->append(*text);
    } else {
      return Fail(lines_[i], "field " + piece.field + " is a list");
    }
  }
  return nullptr;
}

}  // namespace app::swagger
