#include "service/errors/errors.h"

namespace service::errors {

std::string ResponseError::Text() const { return ERR ? ERR->Text() : Message; }

ResponseErrorPtr UnWrapResponse(const platform::Error& err) { return err.As<ResponseError>(); }

const platform::Error ErrBadRequest = New400Response("请求发生错误");
const platform::Error ErrInvalidParent = New400Response("无效的父级节点");
const platform::Error ErrNotAllowDeleteWithChild = New400Response("含有子级，不能删除");
const platform::Error ErrNotAllowDelete = New400Response("资源不允许删除");
const platform::Error ErrInvalidUserName = New400Response("无效的用户名");
const platform::Error ErrInvalidPassword = New400Response("无效的密码");
const platform::Error ErrInvalidUser = New400Response("无效的用户");
const platform::Error ErrUserDisable = New400Response("用户被禁用，请联系管理员");
const platform::Error ErrNoPerm = NewResponse(401, 401, "无访问权限");
const platform::Error ErrInvalidToken = NewResponse(401, 401, "令牌失效");
const platform::Error ErrNotToken = NewResponse(401, 401, "未找到令牌");
const platform::Error ErrNotFound = NewResponse(404, 404, "资源不存在");
const platform::Error ErrMethodNotAllow = NewResponse(405, 405, "方法不被允许");
const platform::Error ErrTooManyRequests = NewResponse(429, 429, "请求过于频繁");
const platform::Error ErrInternalServer = NewResponse(500, 500, "服务器发生错误");

}  // namespace service::errors
