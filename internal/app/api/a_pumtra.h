// The HTTP handlers of the card routes. Each reads its inputs (JSON body,
// project name, path identifier "id", the "query" parameter), calls the
// business object and ends by writing the answer: 200 with the result, or 400
// with the error body whose message is the handler's prefix followed by the
// business error's text ("创建Pumtra错误:", "更新Pumtra错误:", "删除Pumtra错误:",
// "查询Pumtra错误:"). A body that cannot be decoded is answered with
// ParseJSON's own error.
//
//   const app::api::Pumtra api(bll);
//   engine.GET("/pumtra/pumtra/:id", [&api](platform::web::Context& c) { api.Get(c); });
//
// Thread-safe: the object is read-only; each call works on its request alone.
#pragma once

#include "internal/app/bll/b_pumtra.h"
#include "platform/web/context.h"

namespace app::api {

class Pumtra {
 public:
  // Serves through `bll`, which must outlive the object.
  explicit Pumtra(const bll::Pumtra& bll) : PumtraBll(bll) {}

  Pumtra(const Pumtra&) = delete;
  Pumtra& operator=(const Pumtra&) = delete;

  // POST: stores the body's card; answers {"InsertedID": id}.
  void Create(platform::web::Context& c) const;
  // DELETE :id; answers {"status":"OK"}.
  void Delete(platform::web::Context& c) const;
  // PATCH :id: writes the body's non-zero fields; answers {"status":"OK"}.
  void Update(platform::web::Context& c) const;
  // GET :id: the card, all-zero when absent.
  void Get(platform::web::Context& c) const;
  // GET: the cards the "query" document selects, the total in the "Count"
  // header.
  void Query(platform::web::Context& c) const;

 private:
  const bll::Pumtra& PumtraBll;
};

}  // namespace app::api
