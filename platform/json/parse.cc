/*
 * Reads one value into a Document through a Reader and checks what follows it by the Reader's
 * mode. It then converts the root to a Value. An error recorded in the context is returned only
 * after the tree is filled.
 */
#include "platform/json/parse.h"

#include "platform/json/decode.h"
#include "platform/json/document.h"

namespace platform::json {
namespace {

Error ParseIn(Reader::Mode mode, std::string_view text, Value* out) {
  Reader reader(text, mode);
  DecodeContext ctx;
  Document doc;
  Error err = doc.Read(reader, ctx);
  if (!err) err = reader.Finish();
  if (err) return err;
  *out = ToValue(doc.root());
  return ctx.error();
}

}  // namespace

Error Parse(std::string_view text, Value* out) { return ParseIn(Reader::Mode::kWhole, text, out); }

Error ParseFirst(std::string_view text, Value* out) {
  return ParseIn(Reader::Mode::kFirst, text, out);
}

}  // namespace platform::json
