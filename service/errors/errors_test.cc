#include "service/errors/errors.h"

#include <gtest/gtest.h>

#include "platform/error/with_stack.h"

namespace service::errors {
namespace {

TEST(PredefinedErrors, TableOfCodesAndMessages) {
  struct Row {
    const platform::Error& err;
    int64_t code;
    const char* message;
  } rows[] = {
      {ErrBadRequest, 400, "请求发生错误"},
      {ErrInvalidParent, 400, "无效的父级节点"},
      {ErrNotAllowDeleteWithChild, 400, "含有子级，不能删除"},
      {ErrNotAllowDelete, 400, "资源不允许删除"},
      {ErrInvalidUserName, 400, "无效的用户名"},
      {ErrInvalidPassword, 400, "无效的密码"},
      {ErrInvalidUser, 400, "无效的用户"},
      {ErrUserDisable, 400, "用户被禁用，请联系管理员"},
      {ErrNoPerm, 401, "无访问权限"},
      {ErrInvalidToken, 401, "令牌失效"},
      {ErrNotToken, 401, "未找到令牌"},
      {ErrNotFound, 404, "资源不存在"},
      {ErrMethodNotAllow, 405, "方法不被允许"},
      {ErrTooManyRequests, 429, "请求过于频繁"},
      {ErrInternalServer, 500, "服务器发生错误"},
  };
  for (const Row& row : rows) {
    const ResponseErrorPtr re = UnWrapResponse(row.err);
    ASSERT_NE(re, nullptr) << row.message;
    EXPECT_EQ(re.get(), row.err.get()) << "the predefined record itself";
    EXPECT_EQ(re->Code, row.code);
    EXPECT_EQ(re->StatusCode, row.code);
    EXPECT_EQ(re->Message, row.message);
    EXPECT_EQ(re->Text(), row.message);
    EXPECT_EQ(re->ERR, nullptr);
    EXPECT_EQ(re->Key, "");
  }
}

TEST(ResponseErrors, ConstructorsAndTextRule) {
  const platform::Error eof = platform::NewError("EOF");
  struct Case {
    platform::Error err;
    int64_t code, status;
    std::string message, text;
    platform::Error cause;
  } cases[] = {
      {New400Response("创建Pumtra错误:%s", "a%sb%%"), 400, 400, "创建Pumtra错误:a%sb%%",
       "创建Pumtra错误:a%sb%%", nullptr},
      {Wrap400Response(eof, "查询Pumtra错误:%s", "x"), 400, 400, "查询Pumtra错误:x", "EOF", eof},
      {NewResponse(503, 503, "busy %d%%", 50), 503, 503, "busy 50%", "busy 50%", nullptr},
      {WrapResponse(eof, 1001, 302, "moved"), 1001, 302, "moved", "EOF", eof},
      {New400Response("100%%"), 400, 400, "100%", "100%", nullptr},
  };
  for (const Case& c : cases) {
    const ResponseErrorPtr re = UnWrapResponse(c.err);
    ASSERT_NE(re, nullptr);
    EXPECT_EQ(re->Code, c.code);
    EXPECT_EQ(re->StatusCode, c.status);
    EXPECT_EQ(re->Message, c.message);
    EXPECT_EQ(c.err->Text(), c.text);
    EXPECT_EQ(re->ERR, c.cause);
    EXPECT_EQ(re->Key, "");
  }
}

TEST(UnWrapResponse, OnlyTheErrorItself) {
  EXPECT_EQ(UnWrapResponse(nullptr), nullptr);
  EXPECT_EQ(UnWrapResponse(platform::NewError("plain")), nullptr);
  EXPECT_EQ(UnWrapResponse(platform::WithStack(ErrNotFound)), nullptr);
}

}  // namespace
}  // namespace service::errors
