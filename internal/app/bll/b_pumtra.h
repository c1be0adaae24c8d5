// The card business operations: create, partial update, read, delete and the
// list query, each on the table that the request's project selects.
//
//   const app::bll::Pumtra bll(*engine, "");   // no configured table name
//   service::web::schema::InsertedIDResult inserted;
//   platform::Error err = bll.Create("default", &card, &inserted);   // table default_pt
//
// Table rule: the configured table name when set; else the project name,
// which must be a plain identifier (ASCII letters, digits, "_", "-"), followed
// by "_pt"; any other project name is refused with ErrBadRequest before any
// database work.
//
// Thread-safe: one object serves every request; it changes nothing of its own.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "internal/app/model/entity/e_pumtra.h"
#include "platform/error/error.h"
#include "platform/orm/engine.h"
#include "service/web/schema.h"

namespace app::bll {

// The table of `project` given the configured table name (see above).
platform::Error tableFor(std::string_view configured, std::string_view project, std::string* table);

// A card identifier made by the service: the decimal count of nanoseconds
// since 1970, raised to the last identifier made plus one when the clock has
// not moved past it, so that no two identifiers of one process are equal.
// Other processes on the same table can make the same identifier.
std::string NewCardID();

// Create and Update refuse a card whose "time" or "create_time" is not zero
// and not within the years 0001 to 9999 both in UTC and in the process's
// local zone, before any statement: the databases store it in UTC and the
// service reads it back in the local zone, each with a four-digit year.
class Pumtra {
 public:
  // A source of card identifiers.
  using IDSource = std::string (*)();

  // Works on `engine`, which must outlive the object. `table_name` is the
  // configured table name, empty for the per-project rule. `new_id` makes the
  // identifier of a card created without one; tests substitute a source of
  // identifiers that collide.
  Pumtra(platform::orm::Engine& engine, std::string table_name, IDSource new_id = NewCardID);

  Pumtra(const Pumtra&) = delete;
  Pumtra& operator=(const Pumtra&) = delete;

  // Stores `*record`: an empty identifier is replaced by one from the
  // identifier source, the creation time is set to now. When the insert of a
  // generated identifier fails because a card with that identifier exists
  // (the database refuses the repeated key, as when another process made the
  // same one), the next identifier is tried, a few times at most; no other
  // failure is tried again, and a caller's identifier is never replaced. `*result`
  // receives the identifier.
  platform::Error Create(std::string_view project, entity::PumtraData* record,
                         service::web::schema::InsertedIDResult* result) const;
  // Writes the non-zero fields of `record` to the card `id`; "该记录[id]不存在！"
  // when there is none.
  platform::Error Update(std::string_view project, std::string_view id,
                         const entity::PumtraData& record) const;
  // The card `id`, or the all-zero record when there is none.
  platform::Error Get(std::string_view project, std::string_view id,
                      entity::PumtraData* record) const;
  // Removes the card `id`; "该记录[id]不存在！" when there is none.
  platform::Error Delete(std::string_view project, std::string_view id) const;
  // Lists the cards that the query document `query` selects (see b_query.h):
  // `*count` the total matching, `*cards` the page. On failure `*count` is 0
  // and `*cards` empty.
  platform::Error Query(std::string_view project, std::string_view query, int64_t* count,
                        std::vector<entity::PumtraData>* cards) const;

 private:
  // The object mapper's engine on the card database, whichever driver opened
  // it (the name is historical).
  platform::orm::Engine& Mysql;
  const std::string table_name_;
  const IDSource new_id_;
};

}  // namespace app::bll
