/*
 * Carries out the card operations for the request handlers. Each method first resolves its table
 * with tableFor, so a refused project name costs no database work. Create and Update then check
 * date-times, and Create fills in the identifier and creation time before inserting. Create may
 * retry a generated identifier that was already taken. Update and Delete report a missing card
 * when no row was affected. Query translates the query document and hands the result to
 * FindAndCount. NewCardID keeps one process-wide counter so that identifiers rise across threads.
 */
#include "internal/app/bll/b_pumtra.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <utility>

#include "internal/app/bll/b_query.h"
#include "pkg/utils/find_and_count.h"
#include "platform/fmt/format.h"
#include "platform/sql/key_violation.h"
#include "platform/time/time.h"
#include "service/errors/errors.h"
#include "service/logger/logger.h"

namespace app::bll {
namespace {

// Empty is refused. Any byte outside ASCII letters, digits, "_" and "-" is refused, which includes
// each byte of a multi-byte UTF-8 name such as "项目".
bool IsPlainIdentifier(std::string_view name) {
  if (name.empty()) return false;
  return std::all_of(name.begin(), name.end(), [](char ch) {
    return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') ||
           ch == '_' || ch == '-';
  });
}

platform::Error NotFound(std::string_view id) {
  return platform::NewError(platform::Format("该记录[%s]不存在！", id));
}

// Refuses a non-zero time that would be stored or read back with a year
// outside 0001-9999 (see b_pumtra.h); `key` names the field as clients do.
platform::Error CheckYears(std::string_view key, const platform::Time& t) {
  // A zero time passes without a range check.
  if (t.IsZero() || platform::InYears1To9999(t)) return nullptr;
  return platform::NewError(
      platform::Format("%s超出范围:%s is outside the years 0001-9999 in UTC or in local time", key,
                       t.FormatRFC3339Nano()));
}

platform::Error CheckTimes(const entity::PumtraData& record) {
  // Update checks both fields because it writes the caller's create_time. Create checks only
  // "time", since it sets the creation time itself.
  if (platform::Error err = CheckYears("time", record.CheckDate)) return err;
  return CheckYears("create_time", record.DynaCreateTime);
}

// Inserts of a generated identifier tried after the first one collided.
constexpr int kIdentifierRetries = 3;

// Whether the insert of card `id` into `table` failed with `err` because
// another card holds that identifier: a key violation, and the identifier is
// stored (so the key was the identifier's). Any other failure may have
// stored the card all the same (a commit whose sync failed), and must not
// be tried again under a new identifier.
bool IdentifierTaken(platform::orm::Engine& engine, const std::string& table, const std::string& id,
                     const platform::Error& err) {
  // Other failures return false at once, without a count query. A failed count also yields false,
  // so nothing is retried.
  if (!platform::sql::IsKeyViolation(err)) return false;
  int64_t count = 0;
  return engine.Table(table).Where("DYNA_ID=?", {id}).Count(&count) == nullptr && count > 0;
}

}  // namespace

platform::Error tableFor(std::string_view configured, std::string_view project,
                         std::string* table) {
  // The configured name is used as given, without the identifier check.
  if (!configured.empty()) {
    *table = configured;
    return nullptr;
  }
  // The refusal comes before `*table` is written, so the caller's string stays unchanged.
  if (!IsPlainIdentifier(project)) return service::errors::ErrBadRequest;
  *table = std::string(project) + "_pt";
  return nullptr;
}

std::string NewCardID() {
  // One counter for all threads. Relaxed ordering is enough because only this value is compared
  // and exchanged.
  static std::atomic<int64_t> last{0};
  const int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  int64_t previous = last.load(std::memory_order_relaxed);
  int64_t id;
  do {
    // With now=100 and previous=100, id becomes 101. With now=105 and previous=101, id is 105.
    // When the exchange fails, previous is reloaded and the loop computes again.
    id = std::max(now, previous + 1);
  } while (!last.compare_exchange_weak(previous, id, std::memory_order_relaxed));
  return std::to_string(id);
}

Pumtra::Pumtra(platform::orm::Engine& engine, std::string table_name, IDSource new_id)
    : Mysql(engine), table_name_(std::move(table_name)), new_id_(new_id) {}

platform::Error Pumtra::Create(std::string_view project, entity::PumtraData* record,
                               service::web::schema::InsertedIDResult* result) const {
  std::string table;
  if (platform::Error err = tableFor(table_name_, project, &table)) return err;
  // The creation time is the service's own, always in range.
  if (platform::Error err = CheckYears("time", record->CheckDate)) return err;
  // Records whether the identifier is generated before filling it in, so a caller's identifier is
  // never swapped out by the retry loop.
  const bool generated = record->DynaID.empty();
  if (generated) record->DynaID = new_id_();
  // Overwrites any creation time the client sent.
  record->DynaCreateTime = platform::Time::Now();
  service::logger::Debugf("要保存的Pumtra数据:%+v", *record);
  platform::Error err = Mysql.Table(table).Insert(*record);
  // Runs at most three times. When every identifier is taken, the source is called four times and
  // the last insert's error is returned.
  for (int retry = 0; err && generated && retry < kIdentifierRetries &&
                      IdentifierTaken(Mysql, table, record->DynaID, err);
       ++retry) {
    record->DynaID = new_id_();
    err = Mysql.Table(table).Insert(*record);
  }
  // On failure `*result` is untouched, and record->DynaID holds the last identifier tried.
  if (err) return err;
  *result = service::web::schema::NewInsertedIDResult(record->DynaID);
  return nullptr;
}

platform::Error Pumtra::Update(std::string_view project, std::string_view id,
                               const entity::PumtraData& record) const {
  std::string table;
  if (platform::Error err = tableFor(table_name_, project, &table)) return err;
  if (platform::Error err = CheckTimes(record)) return err;
  int64_t affected = 0;
  if (platform::Error err =
          Mysql.Table(table).Where("DYNA_ID=?", {std::string(id)}).Update(record, &affected)) {
    return err;
  }
  // Zero affected rows is read as no such card.
  if (affected == 0) return NotFound(id);
  return nullptr;
}

platform::Error Pumtra::Get(std::string_view project, std::string_view id,
                            entity::PumtraData* record) const {
  std::string table;
  if (platform::Error err = tableFor(table_name_, project, &table)) return err;
  entity::PumtraData found;
  // Reads into a local, so `*record` changes only on success.
  if (platform::Error err =
          Mysql.Table(table).Where(entity::M["id"] + "=?", {std::string(id)}).Get(&found)) {
    return err;
  }
  *record = std::move(found);
  return nullptr;
}

platform::Error Pumtra::Query(std::string_view project, std::string_view query, int64_t* count,
                              std::vector<entity::PumtraData>* cards) const {
  *count = 0;
  cards->clear();
  std::string table;
  if (platform::Error err = tableFor(table_name_, project, &table)) return err;
  utils::QueryMap map;
  if (platform::Error err = TranslateQuery(query, &map)) return err;
  std::vector<entity::PumtraData> found;
  int64_t total = 0;
  if (platform::Error err = utils::FindAndCount(&total, &found, &map, Mysql, table)) return err;
  *count = total;
  *cards = std::move(found);
  return nullptr;
}

platform::Error Pumtra::Delete(std::string_view project, std::string_view id) const {
  std::string table;
  if (platform::Error err = tableFor(table_name_, project, &table)) return err;
  entity::PumtraData key;
  // Only the identifier is set in the key record.
  key.DynaID = id;
  int64_t affected = 0;
  if (platform::Error err = Mysql.Table(table).Delete(key, &affected)) return err;
  if (affected == 0) return NotFound(id);
  return nullptr;
}

}  // namespace app::bll
