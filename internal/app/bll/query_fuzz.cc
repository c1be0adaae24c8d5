// Fuzz target of the query document: the input is translated into a query map
// (with debug logging on, into a discarding output) and, when it translates,
// run by the query executor against a real SQLite card table. The table and
// the database's schema must be exactly as before: a document can only read.

#include <sqlite3.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "internal/app/bll/b_query.h"
#include "internal/app/model/entity/e_pumtra.h"
#include "pkg/utils/find_and_count.h"
#include "platform/log/level.h"
#include "platform/log/logger.h"
#include "platform/orm/engine.h"
#include "platform/time/time.h"

namespace {

class Discard : public platform::log::Output {
 public:
  platform::Error Write(std::string_view) override { return nullptr; }
};

void Check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "query_fuzz: %s\n", what);
  std::abort();
}

// Every row of every table and the schema, as text.
std::string Snapshot(sqlite3* db) {
  std::string out;
  for (const char* sql : {"SELECT type, name, sql FROM sqlite_master ORDER BY name",
                          "SELECT * FROM default_pt ORDER BY DYNA_ID"}) {
    sqlite3_stmt* stmt = nullptr;
    Check(sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK, sqlite3_errmsg(db));
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
        const unsigned char* text = sqlite3_column_text(stmt, i);
        out += text ? reinterpret_cast<const char*>(text) : "NULL";
        out += '|';
      }
      out += '\n';
    }
    sqlite3_finalize(stmt);
  }
  return out;
}

// The card database of this process: five cards in "default_pt".
struct Database {
  Database() {
    path = "/tmp/pumtra-query-fuzz-" + std::to_string(getpid()) + ".db";
    std::remove(path.c_str());
    std::ifstream schema(PUMTRA_SOURCE_DIR "/schema/sqlite.sql");
    std::stringstream ddl;
    ddl << schema.rdbuf();
    Check(sqlite3_open(path.c_str(), &db) == SQLITE_OK, "cannot open the database");
    Check(sqlite3_exec(db, ddl.str().c_str(), nullptr, nullptr, nullptr) == SQLITE_OK,
          "cannot create the card table");
    Check(!platform::orm::Engine::New("sqlite3", path, &engine), "cannot open the engine");
    for (int i = 0; i < 5; ++i) {
      app::entity::PumtraData card;
      card.DynaID = "c" + std::to_string(i);
      card.WellID = i % 2 == 0 ? "W0" : "W1";
      card.WellName = "name" + std::to_string(i);
      card.Frequency = static_cast<float>(i);
      card.CheckDate = platform::Time::Local(2023, 1, 2, 8 + i, 0, 0, 0);
      card.Displacement = "1,2";
      card.DispLoad = "3,4";
      Check(!engine->Table("default_pt").Insert(card), "cannot insert a card");
    }
    snapshot = Snapshot(db);
    auto& logger = platform::log::Logger::Std();
    logger.SetOutput(std::make_shared<Discard>());
    logger.SetLevel(platform::log::kDebug);
  }
  ~Database() {
    std::ignore = engine->Close();
    sqlite3_close(db);
    std::remove(path.c_str());
  }

  std::string path;
  sqlite3* db = nullptr;
  std::shared_ptr<platform::orm::Engine> engine;
  std::string snapshot;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Database database;
  utils::QueryMap map;
  if (app::bll::TranslateQuery(std::string_view(reinterpret_cast<const char*>(data), size), &map)) {
    return 0;
  }
  int64_t count = 0;
  std::vector<app::entity::PumtraData> cards;
  // Most inputs fail in the database; the table must be unchanged either way.
  std::ignore = utils::FindAndCount(&count, &cards, &map, *database.engine, "default_pt");
  Check(Snapshot(database.db) == database.snapshot, "the query changed the database");
  return 0;
}
