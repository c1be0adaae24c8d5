// The request and response rules shared by every HTTP handler: which project a
// request belongs to, how a JSON body is read, how a JSON answer is written and
// how an error becomes an answer and a log entry.
//
//   Card card;
//   if (platform::Error err = service::web::ParseJSON(c, &card)) {
//     service::web::ResError(c, err);
//     return;
//   }
//   service::web::ResSuccess(c, card);
//
// A handler calls exactly one of ResJSON, ResSuccess, ResOK and ResError, as
// its last step; each writes the answer and stops the handler chain. All
// functions are safe to call from concurrent requests: they change only the
// request's own context and answer, never a shared error record.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/error/error.h"
#include "platform/error/fault.h"
#include "platform/strings/text.h"
#include "platform/web/context.h"
#include "service/errors/errors.h"
#include "service/util/json/json.h"

namespace service::web {

// Header, and query parameter, naming the request's project.
inline constexpr std::string_view kProjectKey = "x-request-project";
// Project of a request that names none.
inline constexpr std::string_view kDefaultProject = "default";
// Stands for the project name in request data and in GET answers.
inline constexpr std::string_view kProjectPlaceholder = "__project_id__";
// Key of the request store under which each JSON answer's bytes are kept.
inline constexpr std::string_view kResBodyKey = "service/res-body";
inline constexpr std::string_view kJSONContentType = "application/json; charset=utf-8";

// The first non-empty of: the "x-request-project" header, the
// "x-request-project" query parameter; else "default".
std::string GetProjectName(const platform::web::Context& c);

// Whether ParseJSON rewrites the project name in the decoded data: the method
// is PUT, POST or PATCH and the path lies under "/core" (not
// "/core/dataRecord"), "/report", "/ext" or "/warning".
bool RewritesProjectName(std::string_view method, std::string_view path);

// Decodes the first JSON value of the request body into `*target` (what
// follows it is not read). For the requests of RewritesProjectName, the target
// is then encoded, every occurrence of the project name replaced by
// "__project_id__", and decoded into `*target` again. Failures are 400
// response errors wrapping the codec's error.
template <class T>
platform::Error ParseJSON(const platform::web::Context& c, T* target) {
  if (platform::Error err = service::json::DecodeFirst(c.request().body, target)) {
    return errors::Wrap400Response(err, "解析请求参数发生错误 - %s", err->Text());
  }
  if (!RewritesProjectName(c.Method(), c.Path())) return nullptr;
  const std::string project = GetProjectName(c);
  std::string text;
  if (platform::Error err = service::json::Marshal(*target, &text)) {
    return errors::Wrap400Response(err, "替换图片项目标识时序列化请求参数发生错误 - %s",
                                   err->Text());
  }
  text = platform::ReplaceAll(text, project, kProjectPlaceholder);
  if (platform::Error err = service::json::Unmarshal(text, target)) {
    return errors::Wrap400Response(err, "替换图片项目标识时解序列化请求参数发生错误 - %s",
                                   err->Text());
  }
  return nullptr;
}

// Writes already encoded JSON bytes as the answer (see ResJSON).
void WriteJSON(platform::web::Context& c, int64_t status, std::string bytes);

// Encodes `value` and answers it with `status`: for GET requests every
// "__project_id__" becomes the project name, JSON-escaped; the bytes are
// stored under "service/res-body" (as std::shared_ptr<const std::string>); a
// status that allows no body (1xx, 204, 304) sends the head only. Stops the
// chain. A value the codec cannot encode (NaN, an infinity) raises a
// platform::Fault and writes nothing.
template <class T>
void ResJSON(platform::web::Context& c, int64_t status, const T& value) {
  std::string bytes;
  if (platform::Error err = service::json::Marshal(value, &bytes)) platform::Panic(err);
  WriteJSON(c, status, std::move(bytes));
}

template <class T>
void ResSuccess(platform::web::Context& c, const T& value) {
  ResJSON(c, 200, value);
}

// Answers {"status":"OK"}.
void ResOK(platform::web::Context& c);

// Answers `err` as an error body. A response error answers a copy of itself;
// another error a 400 record with its text as message and itself as cause; no
// error the internal-server error. `status`, when given, replaces the record's
// status (its code stays). A cause is logged: its text at warning level for
// 4xx, at error level with the cause as the stack field for 5xx.
void ResError(platform::web::Context& c, const platform::Error& err);
void ResError(platform::web::Context& c, const platform::Error& err, int64_t status);

}  // namespace service::web
