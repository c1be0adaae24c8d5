// The embedded database's own limit for the card workloads: the statements
// that the service sends for one request, run straight on the SQLite API from
// a number of threads (each with its own connection, statements prepared
// once) for a fixed time. Prints one line of figures:
//
//   ops=412345 seconds=10.00 rate=41234.5 p50_us=180 p99_us=950 failed=0
//
//   bench_sqlite_raw_loop DB MODE THREADS SECONDS CARDS
//
// MODE: point  (one card by a random identifier of the seeded range),
//       list   (the list select of one well in 2024, newest first, ten rows
//               after the first hundred, then its count; one op = both),
//       insert (a new full-size card with an identifier of the raw range),
//       insert-tx (as insert, but all of a thread's inserts in one
//               transaction, committed at the end: the rate of many inserts
//               per commit; run it with one thread, the file's one writer),
//       update (three columns of a random seeded card),
//       delete (the cards that "insert" made, in order; a thread stops when
//               it finds none left).
// Identifiers: seeded cards "17040672" + 11 digits (0 .. CARDS-1), raw
// inserts "6" + 2-digit thread + 16-digit counter.
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kColumns =
    "\"DYNA_ID\", \"WELL_ID\", \"WELL_NAME\", \"NODE_ID\", \"ENTRYID\", \"DEVICEID\", "
    "\"FREQUENCY\", \"STROKE\", \"DYNA_POINTS\", \"CHECK_DATE\", \"DYNA_CREATE_TIME\", "
    "\"DISPLACEMENT\", \"DISP_LOAD\", \"DISP_CURRENT\", \"ACTIVE_POWER\", \"REACTIVE_POWER\", "
    "\"POWER_FACTOR\", \"SUSP_MAX_LOAD\", \"SUSP_MIN_LOAD\", \"UPGOING_MAX_CURRENT\", "
    "\"DOWNGOING_MAX_CURRENT\", \"BALANCE\", \"LLPL\", \"CYL\", \"CYLV\", \"ZDJG\"";
constexpr int kColumnCount = 26;
constexpr int kWells = 100;
constexpr const char* kListCondition = " WHERE (WELL_ID=? AND CHECK_DATE>=? AND CHECK_DATE<=?)";

struct Options {
  std::string db;
  std::string mode;
  int threads = 1;
  double seconds = 1;
  int64_t cards = 1;
};

struct ThreadResult {
  std::vector<uint32_t> micros;  // one entry per finished op
  int64_t failed = 0;
};

[[noreturn]] void Die(sqlite3* db, const char* what) {
  std::fprintf(stderr, "%s: %s\n", what, db ? sqlite3_errmsg(db) : "out of memory");
  std::exit(1);
}

sqlite3_stmt* Prepare(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v3(db, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr) !=
      SQLITE_OK) {
    Die(db, sql.c_str());
  }
  return st;
}

std::string SeededId(int64_t i) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "17040672%011lld", static_cast<long long>(i));
  return buf;
}

std::string RawId(int thread, int64_t n) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "6%02d%016lld", thread, static_cast<long long>(n));
  return buf;
}

// One data series as the seeder writes them: 200 comma-separated numbers.
std::string Series(std::mt19937_64& rng) {
  std::uniform_real_distribution<double> value(0, 100);
  std::string out;
  char buf[32];
  for (int i = 0; i < 200; ++i) {
    std::snprintf(buf, sizeof buf, i ? ",%.3f" : "%.3f", value(rng));
    out += buf;
  }
  return out;
}

void BindText(sqlite3_stmt* st, int at, std::string_view text) {
  sqlite3_bind_text(st, at, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

// Steps `st` to its end, copying every column out the way a row mapper
// does; false on an error.
bool ReadRows(sqlite3_stmt* st) {
  std::string texts[kColumnCount];
  double numbers[kColumnCount];
  int rc;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    for (int c = 0; c < sqlite3_column_count(st); ++c) {
      if (sqlite3_column_type(st, c) == SQLITE_FLOAT) {
        numbers[c] = sqlite3_column_double(st, c);
      } else {
        const unsigned char* p = sqlite3_column_text(st, c);
        texts[c].assign(p ? reinterpret_cast<const char*>(p) : "", sqlite3_column_bytes(st, c));
      }
    }
  }
  (void)numbers;
  sqlite3_reset(st);
  return rc == SQLITE_DONE;
}

bool Step(sqlite3_stmt* st, sqlite3* db, int* changes) {
  int rc = sqlite3_step(st);
  sqlite3_reset(st);
  *changes = sqlite3_changes(db);
  return rc == SQLITE_DONE;
}

void Run(const Options& o, int thread, Clock::time_point until, ThreadResult* out) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(o.db.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) !=
      SQLITE_OK) {
    Die(db, "open");
  }
  sqlite3_busy_timeout(db, 5000);
  // The service's settings: every commit reaches the disk.
  sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);

  const std::string table = "\"default_pt\"";
  std::mt19937_64 rng(0x9e3779b97f4a7c15ULL * (thread + 1));
  std::uniform_int_distribution<int64_t> card(0, o.cards - 1);
  std::uniform_int_distribution<int> well(0, kWells - 1);
  std::vector<sqlite3_stmt*> st;
  if (o.mode == "point") {
    st.push_back(Prepare(
        db, std::string("SELECT ") + kColumns + " FROM " + table + " WHERE (DYNA_ID=?) LIMIT 1"));
  } else if (o.mode == "list") {
    st.push_back(Prepare(db, std::string("SELECT ") + kColumns + " FROM " + table + kListCondition +
                                 " ORDER BY CHECK_DATE DESC LIMIT 10 OFFSET 100"));
    st.push_back(Prepare(db, "SELECT count(*) FROM " + table + kListCondition));
  } else if (o.mode == "insert" || o.mode == "insert-tx") {
    std::string marks = "?";
    for (int i = 1; i < kColumnCount; ++i) marks += ",?";
    st.push_back(
        Prepare(db, "INSERT INTO " + table + " (" + kColumns + ") VALUES (" + marks + ")"));
  } else if (o.mode == "update") {
    st.push_back(Prepare(db, "UPDATE " + table +
                                 " SET \"FREQUENCY\" = ?, \"BALANCE\" = ?, \"ZDJG\" = ? WHERE "
                                 "(DYNA_ID=?)"));
  } else if (o.mode == "delete") {
    st.push_back(Prepare(db, "DELETE FROM " + table + " WHERE \"DYNA_ID\"=?"));
  } else {
    std::fprintf(stderr, "unknown mode %s\n", o.mode.c_str());
    std::exit(2);
  }
  std::vector<std::string> series;
  for (int i = 0; i < 6; ++i) series.push_back(Series(rng));

  const bool one_transaction = o.mode == "insert-tx";
  if (one_transaction &&
      sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) {
    Die(db, "BEGIN IMMEDIATE");
  }
  out->micros.reserve(1 << 20);
  int64_t n = 0;
  for (;; ++n) {
    Clock::time_point start = Clock::now();
    if (start >= until) break;
    bool ok = true;
    int changes = 0;
    if (o.mode == "point") {
      BindText(st[0], 1, SeededId(card(rng)));
      ok = ReadRows(st[0]);
    } else if (o.mode == "list") {
      std::string w = "W" + std::to_string(well(rng));
      for (sqlite3_stmt* s : st) {
        BindText(s, 1, w);
        BindText(s, 2, "2024-01-01T00:00:00.000000000Z");
        BindText(s, 3, "2024-12-31T23:59:59.000000000Z");
        ok = ReadRows(s) && ok;
      }
    } else if (o.mode == "insert" || one_transaction) {
      sqlite3_stmt* s = st[0];
      const std::string id = RawId(thread, n);
      BindText(s, 1, id);
      BindText(s, 2, "WR");
      BindText(s, 3, "raw-well");
      BindText(s, 4, "node-raw");
      for (int c = 5; c <= 9; ++c) sqlite3_bind_double(s, c, 4.5);
      BindText(s, 10, "2025-06-01T00:00:00.000000000Z");
      BindText(s, 11, "2025-06-01T00:00:00.000000000Z");
      for (int c = 0; c < 6; ++c) BindText(s, 12 + c, series[c]);
      for (int c = 18; c <= 25; ++c) sqlite3_bind_double(s, c, 12.25);
      BindText(s, 26, "normal");
      ok = Step(s, db, &changes);
    } else if (o.mode == "update") {
      sqlite3_stmt* s = st[0];
      sqlite3_bind_double(s, 1, 5.5);
      sqlite3_bind_double(s, 2, 0.875);
      BindText(s, 3, "raw update " + std::to_string(n));
      BindText(s, 4, SeededId(card(rng)));
      ok = Step(s, db, &changes);
    } else {
      BindText(st[0], 1, RawId(thread, n));
      ok = Step(st[0], db, &changes);
      if (ok && changes == 0) break;  // every card of this thread is gone
    }
    if (!ok) {
      ++out->failed;
      continue;
    }
    out->micros.push_back(static_cast<uint32_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count()));
  }
  // The commit counts in the last insert's time.
  if (one_transaction) {
    Clock::time_point start = Clock::now();
    if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) Die(db, "COMMIT");
    if (!out->micros.empty()) {
      out->micros.back() += static_cast<uint32_t>(
          std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count());
    }
  }
  for (sqlite3_stmt* s : st) sqlite3_finalize(s);
  sqlite3_close(db);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr,
                 "usage: %s DB point|list|insert|insert-tx|update|delete THREADS SECONDS CARDS\n",
                 argv[0]);
    return 2;
  }
  Options o;
  o.db = argv[1];
  o.mode = argv[2];
  o.threads = std::max(1, std::atoi(argv[3]));
  o.seconds = std::atof(argv[4]);
  o.cards = std::max<int64_t>(1, std::atoll(argv[5]));
  sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);

  std::vector<ThreadResult> results(o.threads);
  std::vector<std::thread> threads;
  Clock::time_point start = Clock::now();
  Clock::time_point until =
      start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(o.seconds));
  for (int t = 0; t < o.threads; ++t)
    threads.emplace_back(Run, std::cref(o), t, until, &results[t]);
  for (std::thread& t : threads) t.join();
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();

  std::vector<uint32_t> all;
  int64_t failed = 0;
  for (const ThreadResult& r : results) {
    all.insert(all.end(), r.micros.begin(), r.micros.end());
    failed += r.failed;
  }
  std::sort(all.begin(), all.end());
  auto percentile = [&](double p) -> uint32_t {
    if (all.empty()) return 0;
    return all[std::min(all.size() - 1, static_cast<size_t>(p * all.size()))];
  };
  std::printf("ops=%zu seconds=%.2f rate=%.1f p50_us=%u p99_us=%u failed=%lld\n", all.size(),
              seconds, all.size() / seconds, percentile(0.50), percentile(0.99),
              static_cast<long long>(failed));
  return 0;
}
