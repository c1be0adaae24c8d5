// Response errors: error values that also carry what a client is to see (a
// code and a message), the HTTP status of the answer and, optionally, the
// cause to be logged. A response error's text is its cause's text when it
// wraps one, else its message. The constructors always format the message
// template with the arguments (a literal "%" is written "%%"); arguments are
// inserted verbatim.
//
//   return service::errors::Wrap400Response(err, "创建Pumtra错误:%s", err->Text());
//   if (auto re = service::errors::UnWrapResponse(err)) status = re->StatusCode;
//
// Records are immutable once handed out as errors and may be shared by any
// number of threads; the predefined errors are made during static
// initialisation and must not be read by other static initialisers.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/error/error.h"
#include "platform/fmt/format.h"

namespace service::errors {

struct ResponseError : platform::ErrorInfo {
  int64_t Code = 0;        // code of the error body
  std::string Message;     // message of the error body
  int64_t StatusCode = 0;  // HTTP status of the answer
  platform::Error ERR;     // the wrapped cause, or null
  std::string Key;         // when set, the body is {Key: Message}

  // ERR's text when there is a cause, else Message.
  std::string Text() const override;
};

using ResponseErrorPtr = std::shared_ptr<const ResponseError>;

template <class... A>
platform::Error WrapResponse(platform::Error cause, int64_t code, int64_t status,
                             std::string_view tmpl, const A&... args) {
  auto record = std::make_shared<ResponseError>();
  record->Code = code;
  record->Message = platform::Format(tmpl, args...);
  record->StatusCode = status;
  record->ERR = std::move(cause);
  return record;
}

template <class... A>
platform::Error NewResponse(int64_t code, int64_t status, std::string_view tmpl, const A&... args) {
  return WrapResponse(nullptr, code, status, tmpl, args...);
}

template <class... A>
platform::Error New400Response(std::string_view tmpl, const A&... args) {
  return NewResponse(400, 400, tmpl, args...);
}

template <class... A>
platform::Error Wrap400Response(platform::Error cause, std::string_view tmpl, const A&... args) {
  return WrapResponse(std::move(cause), 400, 400, tmpl, args...);
}

// The response error that `err` itself is, or null. Errors that wrap a
// response error are not looked into.
ResponseErrorPtr UnWrapResponse(const platform::Error& err);

// The predefined errors shared by the services; code equals status in each.
extern const platform::Error ErrBadRequest;               // 400 请求发生错误
extern const platform::Error ErrInvalidParent;            // 400 无效的父级节点
extern const platform::Error ErrNotAllowDeleteWithChild;  // 400 含有子级，不能删除
extern const platform::Error ErrNotAllowDelete;           // 400 资源不允许删除
extern const platform::Error ErrInvalidUserName;          // 400 无效的用户名
extern const platform::Error ErrInvalidPassword;          // 400 无效的密码
extern const platform::Error ErrInvalidUser;              // 400 无效的用户
extern const platform::Error ErrUserDisable;      // 400 用户被禁用，请联系管理员
extern const platform::Error ErrNoPerm;           // 401 无访问权限
extern const platform::Error ErrInvalidToken;     // 401 令牌失效
extern const platform::Error ErrNotToken;         // 401 未找到令牌
extern const platform::Error ErrNotFound;         // 404 资源不存在
extern const platform::Error ErrMethodNotAllow;   // 405 方法不被允许
extern const platform::Error ErrTooManyRequests;  // 429 请求过于频繁
extern const platform::Error ErrInternalServer;   // 500 服务器发生错误

}  // namespace service::errors
