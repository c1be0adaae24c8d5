/*
 * Implements the shared request and answer helpers: the project lookup, the writing of encoded
 * JSON with the project substituted, and the mapping of an error to a record, a log entry and a
 * JSON body. ResError goes through ChooseRecord and Answer, which end in ResJSON and so in
 * WriteJSON.
 */
#include "service/web/web.h"

#include <map>
#include <memory>
#include <optional>

#include "platform/json/writer.h"
#include "platform/log/logger.h"
#include "service/logger/logger.h"
#include "service/web/schema.h"

namespace service::web {

std::string GetProjectName(const platform::web::Context& c) {
  // An empty header counts as absent and falls through to the query parameter.
  if (std::string_view header = c.GetHeader(kProjectKey); !header.empty()) {
    return std::string(header);
  }
  if (std::string query = c.Query(kProjectKey); !query.empty()) return query;
  return std::string(kDefaultProject);
}

bool RewritesProjectName(std::string_view method, std::string_view path) {
  if (method != "PUT" && method != "POST" && method != "PATCH") return false;
  // These are plain prefix tests, so "/corex" qualifies too; the method comparison is
  // case-sensitive.
  return (path.starts_with("/core") && !path.starts_with("/core/dataRecord")) ||
         path.starts_with("/report") || path.starts_with("/ext") || path.starts_with("/warning");
}

void WriteJSON(platform::web::Context& c, int64_t status, std::string bytes) {
  if (c.Method() == "GET" && bytes.find(kProjectPlaceholder) != std::string::npos) {
    // The placeholder stands inside JSON strings, so the name goes in escaped:
    // a quote or backslash in a project header must not end the string.
    std::string quoted;
    platform::json::AppendQuoted(&quoted, GetProjectName(c));
    // AppendQuoted adds surrounding quotes, and these are cut off so that only the escaped inside
    // goes into the existing JSON string; for the project a"b this inserts a\"b.
    const std::string_view escaped = std::string_view(quoted).substr(1, quoted.size() - 2);
    bytes = platform::ReplaceAll(bytes, kProjectPlaceholder, escaped);
  }
  // Stored by reference: answers can be large, and the store only keeps them.
  auto stored = std::make_shared<const std::string>(std::move(bytes));
  c.Set(kResBodyKey, stored);
  c.Data(static_cast<int>(status), kJSONContentType, *stored);
  // Aborting keeps the later handlers of the chain from running after the answer.
  c.Abort();
}

void ResOK(platform::web::Context& c) {
  ResSuccess(c, schema::StatusResult{schema::StatusText{"OK"}});
}

namespace {

// The record answered for `err`, always a copy owned by this request.
errors::ResponseError ChooseRecord(const platform::Error& err) {
  // Every branch returns a copy, so the changes made in Answer never reach a predefined record
  // shared by all requests.
  if (!err) return *errors::UnWrapResponse(errors::ErrInternalServer);
  if (errors::ResponseErrorPtr response = errors::UnWrapResponse(err)) return *response;
  errors::ResponseError record = *errors::UnWrapResponse(errors::ErrBadRequest);
  record.Message = err->Text();
  record.ERR = err;
  return record;
}

void Answer(platform::web::Context& c, const platform::Error& err, std::optional<int64_t> status) {
  const platform::Context& ctx = c.context();
  errors::ResponseError record = ChooseRecord(err);
  // Only the status is replaced and Code keeps its value, so ErrNotFound answered with 410 has
  // status 410 and code 404.
  if (status) record.StatusCode = *status;
  if (record.ERR) {
    const std::string cause = record.ERR->Text();
    if (record.Message.empty()) record.Message = cause;
    // A cause with a status below 400 is not logged.
    if (record.StatusCode >= 400 && record.StatusCode <= 499) {
      logger::WithContext(ctx).Log(platform::log::kWarning, cause);
    } else if (record.StatusCode >= 500) {
      logger::WithContext(logger::NewStackContext(ctx, record.ERR))
          .Log(platform::log::kError, cause);
    }
  }
  // A record with a Key answers the one-member object {Key: Message} instead of the code and
  // message body.
  if (!record.Key.empty()) {
    ResJSON(c, record.StatusCode, std::map<std::string, std::string>{{record.Key, record.Message}});
    return;
  }
  ResJSON(c, record.StatusCode, schema::ErrorItem{record.Code, record.Message});
}

}  // namespace

void ResError(platform::web::Context& c, const platform::Error& err) {
  Answer(c, err, std::nullopt);
}

void ResError(platform::web::Context& c, const platform::Error& err, int64_t status) {
  Answer(c, err, status);
}

}  // namespace service::web
