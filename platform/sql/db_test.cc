/*
 * Tests the pool's limits and bookkeeping with a driver whose connections do no work but count
 * themselves in shared atomic counters. Each test can then compare how many connections were
 * opened, live at once and live now with what GetStats reports. Switches in the counters make
 * opens fail or connections report unhealthy. The timestamp and float helpers used when binding
 * values are checked at the end.
 */
#include "platform/sql/db.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <thread>
#include <tuple>

#include "platform/sql/timestamp.h"

namespace platform::sql {
namespace {

// Counts live connections and the most that were ever open at once.
class NoRows : public Rows {
 public:
  // An empty result set, handed to every Query reader.
  bool Next() override { return false; }
  Error Err() const override { return nullptr; }
  int Columns() const override { return 0; }
  std::string_view ColumnName(int) const override { return {}; }
  bool IsNull(int) const override { return true; }
  std::string_view Text(int) const override { return {}; }
  Error Float64(int, double*) const override { return nullptr; }
  Error Int64(int, int64_t*) const override { return nullptr; }
  Error Timestamp(int, Time*) const override { return nullptr; }
};

class CountingDriver : public Driver {
 public:
  struct Counters {
    // live is connections open now, peak the most live at once, opened the total ever opened.
    std::atomic<int> live{0}, peak{0}, opened{0};
    std::atomic<bool> fail_open{false}, break_conns{false};
  };

  Error Open(std::string_view, std::unique_ptr<Conn>* out) const override {
    if (c_->fail_open) return NewError("refused");
    ++c_->opened;
    int live = ++c_->live;
    // Raises peak to live by compare-and-swap; a failed swap reloads p, and the loop ends once
    // peak is at least live.
    for (int p = c_->peak; live > p && !c_->peak.compare_exchange_weak(p, live);) {
    }
    *out = std::make_unique<FakeConn>(c_);
    return nullptr;
  }
  Error DatabaseName(std::string_view dsn, std::string* name) const override {
    *name = std::string(dsn);
    return nullptr;
  }
  Counters& counters() const { return *c_; }

 private:
  class FakeConn : public Conn {
   public:
    explicit FakeConn(std::shared_ptr<Counters> c) : c_(std::move(c)) {}
    // Close counts a connection out of live only once, and the destructor closes, so a connection
    // destroyed without Close is still counted out.
    ~FakeConn() override { std::ignore = Close(); }
    Error Exec(std::string_view, std::span<const Value>, int64_t* n) override {
      *n = 1;
      return nullptr;
    }
    Error Query(std::string_view, std::span<const Value>, const RowsReader& read) override {
      NoRows rows;
      return read(rows);
    }
    Error Ping() override { return nullptr; }
    bool Healthy() const override { return !c_->break_conns; }
    Error Close() override {
      if (!closed_) --c_->live;
      closed_ = true;
      return nullptr;
    }

   private:
    std::shared_ptr<Counters> c_;
    bool closed_ = false;
  };

  // Shared with every FakeConn, so the counters live as long as any connection does.
  std::shared_ptr<Counters> c_ = std::make_shared<Counters>();
};

class PoolTest : public ::testing::Test {
 protected:
  // Runs `n` statements that are all in progress at the same moment.
  void RunConcurrently(int n) {
    // Each reader waits at the latch until all n are inside, so n connections are in use at once
    // and the pool must open n.
    std::latch inside(n);
    std::vector<std::thread> threads;
    for (int i = 0; i < n; ++i) {
      threads.emplace_back([&] {
        EXPECT_EQ(db_.Query("q", {},
                            [&](Rows&) {
                              inside.arrive_and_wait();
                              return Error();
                            }),
                  nullptr);
      });
    }
    for (auto& t : threads) t.join();
  }

  // Declared in this order because counters_ and db_ are initialized from driver_.
  std::shared_ptr<CountingDriver> driver_ = std::make_shared<CountingDriver>();
  CountingDriver::Counters& counters_ = driver_->counters();
  DB db_{driver_, "db"};
};

TEST_F(PoolTest, DefaultsAreUnlimitedOpenAndTwoIdle) {
  // Three concurrent statements open three connections. On return two fit the default idle limit
  // and the third is closed, leaving two live.
  RunConcurrently(3);
  EXPECT_EQ(counters_.peak, 3);
  DB::Stats s = db_.GetStats();
  EXPECT_EQ(s.max_open, 0);
  EXPECT_EQ(s.idle, 2);
  EXPECT_EQ(s.open, 2);
  EXPECT_EQ(counters_.live, 2);
}

TEST_F(PoolTest, OpenLimitCutsIdleLimitAndMakesStatementsWait) {
  // An open limit of one also cuts the idle limit to one.
  db_.SetMaxOpenConns(1);
  EXPECT_EQ(db_.GetStats().max_idle, 1);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      // 400 statements share the one connection, each waiting until the previous one returns it.
      for (int i = 0; i < 50; ++i) EXPECT_EQ(db_.Exec("q", {}, nullptr), nullptr);
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(counters_.peak, 1);
  EXPECT_EQ(counters_.opened, 1);  // the one connection was reused throughout
  EXPECT_EQ(db_.GetStats().idle, 1);
}

TEST_F(PoolTest, IdleLimitIsCutToOpenLimitInEitherOrder) {
  db_.SetMaxIdleConns(5);
  db_.SetMaxOpenConns(3);
  // The idle limit of 5 is cut to 3 when the open limit is set, and 10 is cut to 3 again when set
  // afterwards.
  EXPECT_EQ(db_.GetStats().max_idle, 3);
  db_.SetMaxIdleConns(10);
  EXPECT_EQ(db_.GetStats().max_idle, 3);
}

TEST_F(PoolTest, NegativeIdleLimitKeepsNone) {
  // A negative idle limit keeps none, so the connection that Ping opened is closed on return.
  db_.SetMaxIdleConns(-1);
  ASSERT_EQ(db_.Ping(), nullptr);
  EXPECT_EQ(db_.GetStats().open, 0);
  EXPECT_EQ(counters_.live, 0);
}

TEST_F(PoolTest, BrokenConnectionsAreDropped) {
  counters_.break_conns = true;
  // Healthy() returns false, so Release closes the connection instead of keeping it.
  ASSERT_EQ(db_.Ping(), nullptr);
  EXPECT_EQ(db_.GetStats().open, 0);
  EXPECT_EQ(counters_.live, 0);
}

TEST_F(PoolTest, OpenFailureIsReturnedAndFreesItsSlot) {
  db_.SetMaxOpenConns(1);
  counters_.fail_open = true;
  // With a single slot, the next Ping could only succeed if the failed open gave its slot back.
  EXPECT_EQ(ErrorText(db_.Ping()), "refused");
  counters_.fail_open = false;
  EXPECT_EQ(db_.Ping(), nullptr);
}

TEST_F(PoolTest, CloseReleasesIdleAndRefusesStatements) {
  ASSERT_EQ(db_.Ping(), nullptr);
  ASSERT_EQ(db_.Close(), nullptr);
  EXPECT_EQ(counters_.live, 0);
  EXPECT_EQ(ErrorText(db_.Exec("q", {}, nullptr)), "sql: database is closed");
}

TEST(DBOpenTest, UnknownDriverIsRefused) {
  std::shared_ptr<DB> db;
  EXPECT_EQ(ErrorText(DB::Open("nope", "x", &db)), "sql: unknown driver \"nope\"");
  // Open connects to nothing, so the data source x is never touched.
  EXPECT_EQ(DB::Open("sqlite3", "x", &db), nullptr);
}

TEST(TimestampTest, UtcFormIsFixedWidthAndReadsBack) {
  Time t = Time::FromUnix(1672628645, 5000, 8 * 3600);  // 2023-01-02T11:04:05.000005+08:00
  std::string text = FormatUTCTimestamp(t);
  // The +08:00 offset is taken off, so 11:04:05 local is 03:04:05 UTC, printed with nine fraction
  // digits and Z; 5000 ns prints as .000005000.
  EXPECT_EQ(text, "2023-01-02T03:04:05.000005000Z");
  Time back;
  ASSERT_EQ(ParseTimestamp(text, &back), nullptr);
  EXPECT_EQ(back, t);
  EXPECT_EQ(FormatUTCTimestamp(Time::FromUnix(-62135596800 + 1, 0, 0)),
            "0001-01-01T00:00:01.000000000Z");
}

TEST(TimestampTest, ReadsServerForms) {
  struct Case {
    const char* text;
    int64_t unix;
    int32_t nanos;
  } cases[] = {
      {"2023-01-02 03:04:05+00", 1672628645, 0},
      {"2023-01-02 03:04:05.5+08", 1672628645 - 8 * 3600, 500000000},
      {"2023-01-02T03:04:05.123456-05:30", 1672628645 + 5 * 3600 + 1800, 123456000},
      {"2023-01-02T03:04:05Z", 1672628645, 0},
  };
  // +08 is 8 hours ahead of UTC, so the instant is 8 hours earlier; -05:30 adds 5 h 30 min, and .5
  // is 500000000 ns.
  for (const Case& c : cases) {
    Time t;
    ASSERT_EQ(ParseTimestamp(c.text, &t), nullptr) << c.text;
    EXPECT_EQ(t.UnixSeconds(), c.unix) << c.text;
    EXPECT_EQ(t.Nanos(), c.nanos) << c.text;
  }
  Time local;
  // Text without an offset is read as local wall time.
  ASSERT_EQ(ParseTimestamp("2023-01-02 03:04:05", &local), nullptr);
  EXPECT_EQ(local, Time::Local(2023, 1, 2, 3, 4, 5, 0));
  // Rejected: empty text, a date without a time, month 13 and a one-digit offset.
  for (const char* bad : {"", "2023-01-02", "2023-13-02 03:04:05", "2023-01-02 03:04:05+8"}) {
    EXPECT_NE(ParseTimestamp(bad, &local), nullptr) << bad;
  }
}

TEST(TimestampTest, Float32BindsAsItsDecimalValue) {
  // A float widens to the double of its shortest decimal form, so 3.14f compares equal to 3.14
  // rather than to its exact binary value.
  EXPECT_EQ(Float32AsDecimal(3.14f), 3.14);
  EXPECT_EQ(Float32AsDecimal(16777216.0f), 16777216.0);
  EXPECT_EQ(static_cast<float>(Float32AsDecimal(0.1f)), 0.1f);
}

}  // namespace
}  // namespace platform::sql
