// A point select of one card by its identifier on SQLite: through the object
// mapper's engine (pool, statement building, row mapping) and through the
// raw sqlite3 calls with the same statement, then the ratio of the two
// (target: the engine at most 1.2 times the raw call).
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "internal/app/model/entity/e_pumtra.h"
#include "platform/orm/engine.h"
#include "platform/sql/timestamp.h"

namespace {

using app::entity::PumtraData;

// The seeded range: Provision inserts kCards rows, and Id folds every counter into that range, so
// each lookup should find a row.
constexpr int kCards = 1000;
const char* const kTable = "default_pt";

// The name carries the process id and is built once; main removes the file and its "-wal" and
// "-shm" files at the end.
std::string DatabasePath() {
  static const std::string path = "/tmp/orm_point_select_" + std::to_string(getpid()) + ".db";
  return path;
}

// Ends the benchmark on a failure of its set-up.
void Check(const platform::Error& err) {
  // A null error means success, and the run carries on.
  if (!err) return;
  std::fprintf(stderr, "orm_point_select_bench: %s\n", err->Text().c_str());
  std::exit(1);
}

// Any counter maps onto a seeded identifier. For example, i=1234 gives 16700000000000234, so the
// ever-growing loop counters keep hitting existing rows.
std::string Id(int64_t i) { return std::to_string(16700000000000000 + i % kCards); }

// Creates the card table from schema/sqlite.sql and fills it.
void Provision() {
  // The schema directory comes from the environment when it is set, and from the build-time
  // default otherwise.
  const char* source = std::getenv("PUMTRA_SOURCE_DIR");
  std::ifstream in(std::string(source ? source : PUMTRA_DEFAULT_SOURCE_DIR) + "/schema/sqlite.sql");
  std::stringstream ddl;
  ddl << in.rdbuf();
  // Any file already at the path is removed, so the schema script runs on an empty database.
  std::remove(DatabasePath().c_str());
  sqlite3* db = nullptr;
  sqlite3_open(DatabasePath().c_str(), &db);
  if (sqlite3_exec(db, ddl.str().c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
    std::fprintf(stderr, "schema: %s\n", sqlite3_errmsg(db));
    std::exit(1);
  }
  // The raw handle is closed before the engine opens the file itself.
  sqlite3_close(db);
  std::shared_ptr<platform::orm::Engine> engine;
  Check(platform::orm::Engine::New("sqlite3", DatabasePath(), &engine));
  // WellID cycles over 50 values, and each of the two series holds 400 characters.
  for (int i = 0; i < kCards; ++i) {
    PumtraData c;
    c.DynaID = Id(i);
    c.WellID = std::to_string(i % 50);
    c.Frequency = 4.5f;
    c.Stroke = 3.0f;
    c.CheckDate = platform::Time::Now();
    c.DynaCreateTime = c.CheckDate;
    c.Displacement = std::string(400, '1');
    c.DispLoad = std::string(400, '2');
    c.ZDJG = "ok";
    Check(engine->Table(kTable).Insert(c));
  }
}

// A NULL column leaves *out untouched. Otherwise the stored text is parsed and converted with
// InLocal, and a parse failure ends the process through Check.
void ReadTime(sqlite3_stmt* st, int c, platform::Time* out) {
  if (sqlite3_column_type(st, c) == SQLITE_NULL) return;
  Check(platform::sql::ParseTimestamp(reinterpret_cast<const char*>(sqlite3_column_text(st, c)),
                                      out));
  *out = out->InLocal();
}

void BM_RawSqlite(benchmark::State& state) {
  sqlite3* db = nullptr;
  // The connection is opened without a mutex because only this benchmark's thread uses it.
  sqlite3_open_v2(DatabasePath().c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                  nullptr);
  // The statement text that the engine's SQLite dialect builds.
  std::shared_ptr<platform::orm::Engine> engine;
  // The engine is used here only to render the SELECT that its Table/Where path builds, with the
  // mapping's full column list, so both benchmarks run the same text.
  Check(platform::orm::Engine::New("sqlite3", DatabasePath(), &engine));
  platform::orm::Session::Statement st;
  Check(engine->Table(kTable)
            .Where("DYNA_ID=?", {std::string()})
            .BuildSelect(app::entity::OrmMapping(static_cast<PumtraData*>(nullptr)).columns(), true,
                         &st));
  int64_t i = 0;
  for (auto _ : state) {
    std::string id = Id(i++);
    sqlite3_stmt* stmt = nullptr;
    // Preparing and finalizing inside the loop puts statement compilation into the measured time.
    sqlite3_prepare_v2(db, st.sql.c_str(), static_cast<int>(st.sql.size()), &stmt, nullptr);
    // SQLITE_STATIC is enough here: id lives until after sqlite3_finalize in the same iteration.
    sqlite3_bind_text(stmt, 1, id.data(), static_cast<int>(id.size()), SQLITE_STATIC);
    PumtraData c;
    // Without a row, c stays default-constructed.
    if (sqlite3_step(stmt) == SQLITE_ROW) {
      // A NULL column gives an empty string, and the length comes from sqlite3_column_bytes.
      auto text = [&](int col) {
        const unsigned char* p = sqlite3_column_text(stmt, col);
        return p ? std::string(reinterpret_cast<const char*>(p), sqlite3_column_bytes(stmt, col))
                 : std::string();
      };
      auto num = [&](int col) { return static_cast<float>(sqlite3_column_double(stmt, col)); };
      // The indexes 0 to 25 follow the order of the mapping's column list used by BuildSelect.
      c.DynaID = text(0), c.WellID = text(1), c.WellName = text(2), c.NodeID = text(3);
      c.EntryID = num(4), c.DeviceID = num(5), c.Frequency = num(6), c.Stroke = num(7);
      c.DynaPoints = num(8);
      ReadTime(stmt, 9, &c.CheckDate);
      ReadTime(stmt, 10, &c.DynaCreateTime);
      c.Displacement = text(11), c.DispLoad = text(12), c.DispCurrent = text(13);
      c.ActivePower = text(14), c.ReactivePower = text(15), c.PowerFactor = text(16);
      c.SuspMaxLoad = num(17), c.SuspMinLoad = num(18), c.UpgoingMaxCurrent = num(19);
      c.DowngoingMaxCurrent = num(20), c.Balance = num(21), c.LLPL = num(22), c.CYL = num(23);
      c.CYLV = num(24), c.ZDJG = text(25);
    }
    sqlite3_finalize(stmt);
    benchmark::DoNotOptimize(c);
  }
  sqlite3_close(db);
}

// Every iteration builds a fresh Table/Where/Get chain; a failed or empty lookup marks the run as
// errored instead of ending the process.
void BM_EngineGet(benchmark::State& state) {
  std::shared_ptr<platform::orm::Engine> engine;
  Check(platform::orm::Engine::New("sqlite3", DatabasePath(), &engine));
  int64_t i = 0;
  for (auto _ : state) {
    PumtraData c;
    bool found = false;
    platform::Error err = engine->Table(kTable).Where("DYNA_ID=?", {Id(i++)}).Get(&c, &found);
    if (err || !found) state.SkipWithError("point select failed");
    benchmark::DoNotOptimize(c);
  }
}

BENCHMARK(BM_RawSqlite);
BENCHMARK(BM_EngineGet);

// Keeps the mean time per iteration of each run beside the console output.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // The time is stored by run name before printing, so a later run with the same name replaces an
  // earlier one.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) times_[r.benchmark_name()] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Seeding happens after Initialize has read the flags and before any benchmark runs.
  Provision();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // operator[] yields 0 for a benchmark that did not run (for example, one removed by a filter),
  // so the ratio is printed only when both ran.
  double raw = reporter.times_["BM_RawSqlite"], engine = reporter.times_["BM_EngineGet"];
  if (raw > 0 && engine > 0) {
    std::printf("orm point select overhead ratio (engine / raw sqlite3): %.3f (target <= 1.2)\n",
                engine / raw);
  }
  std::remove(DatabasePath().c_str());
  std::remove((DatabasePath() + "-wal").c_str());
  std::remove((DatabasePath() + "-shm").c_str());
  benchmark::Shutdown();
  return 0;
}
