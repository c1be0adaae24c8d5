/*
 * Each handler reads its inputs from the request context (JSON body, project name, path "id",
 * "query" parameter), makes one call on the business object and ends with exactly one answer. A
 * failed call goes through Fail, which wraps the business error in a 400 body. The object keeps
 * only a reference to the business object, so it must not outlive it.
 */
#include "internal/app/api/a_pumtra.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "service/errors/errors.h"
#include "service/web/schema.h"
#include "service/web/web.h"

namespace app::api {
namespace {

// Answers a failed business operation: 400, the message made from `format`
// with the error's text.
void Fail(platform::web::Context& c, std::string_view format, const platform::Error& err) {
  // The handler's prefix ends in "%s", which receives the business error's text; for example,
  // "删除Pumtra错误:%s" with the error text "x" gives the message "删除Pumtra错误:x".
  service::web::ResError(c, service::errors::New400Response(format, err->Text()));
}

}  // namespace

void Pumtra::Create(platform::web::Context& c) const {
  entity::PumtraData record;
  // A body that fails to decode is answered with ParseJSON's own error, and the business object is
  // never called.
  if (platform::Error err = service::web::ParseJSON(c, &record)) {
    service::web::ResError(c, err);
    return;
  }
  service::web::schema::InsertedIDResult result;
  // On success, result holds what Create reports for the new card; on failure, nothing is written
  // before Fail.
  if (platform::Error err = PumtraBll.Create(service::web::GetProjectName(c), &record, &result)) {
    Fail(c, "创建Pumtra错误:%s", err);
    return;
  }
  service::web::ResSuccess(c, result);
}

void Pumtra::Delete(platform::web::Context& c) const {
  const std::string project = service::web::GetProjectName(c);
  if (platform::Error err = PumtraBll.Delete(project, c.Param("id"))) {
    Fail(c, "删除Pumtra错误:%s", err);
    return;
  }
  service::web::ResOK(c);
}

void Pumtra::Update(platform::web::Context& c) const {
  entity::PumtraData record;
  if (platform::Error err = service::web::ParseJSON(c, &record)) {
    service::web::ResError(c, err);
    return;
  }
  const std::string project = service::web::GetProjectName(c);
  // The card to change is chosen by the path identifier, and the decoded body supplies the new
  // values.
  if (platform::Error err = PumtraBll.Update(project, c.Param("id"), record)) {
    Fail(c, "更新Pumtra错误:%s", err);
    return;
  }
  service::web::ResOK(c);
}

void Pumtra::Get(platform::web::Context& c) const {
  const std::string project = service::web::GetProjectName(c);
  entity::PumtraData record;
  if (platform::Error err = PumtraBll.Get(project, c.Param("id"), &record)) {
    Fail(c, "查询Pumtra错误:%s", err);
    return;
  }
  service::web::ResSuccess(c, record);
}

void Pumtra::Query(platform::web::Context& c) const {
  const std::string project = service::web::GetProjectName(c);
  int64_t count = 0;
  std::vector<entity::PumtraData> cards;
  // Both the total and the page of cards come from a single business call.
  if (platform::Error err = PumtraBll.Query(project, c.Query("query"), &count, &cards)) {
    Fail(c, "查询Pumtra错误:%s", err);
    return;
  }
  // The header is set before ResSuccess writes the body.
  c.Header("Count", std::to_string(count));
  service::web::ResSuccess(c, cards);
}

}  // namespace app::api
