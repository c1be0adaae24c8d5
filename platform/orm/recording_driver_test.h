// A driver for tests that runs nothing: it records each statement's text and
// arguments and answers with no rows.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/orm/engine.h"
#include "platform/sql/driver.h"

namespace platform::orm::testing {

struct Recorded {
  std::string sql;
  std::vector<sql::Value> args;
};

class RecordingDriver : public sql::Driver {
 public:
  // Every connection gets the same shared log, so log() shows the statements of all pooled
  // connections in the order they ran.
  Error Open(std::string_view, std::unique_ptr<sql::Conn>* out) const override {
    *out = std::make_unique<Conn>(log_);
    return nullptr;
  }
  // The data source itself serves as the database name, so any non-empty data source passes
  // Engine::New's check.
  Error DatabaseName(std::string_view dsn, std::string* name) const override {
    *name = std::string(dsn);
    return nullptr;
  }
  const std::vector<Recorded>& log() const { return *log_; }

 private:
  // No rows, or one row holding 0 for a count.
  class EmptyRows : public sql::Rows {
   public:
    // In count mode there is one row, so Session::Count finds a row and reads 0 from Int64.
    // Otherwise Get sees no row and Find appends nothing.
    explicit EmptyRows(bool count) : rows_(count ? 1 : 0) {}
    // This is a post-decrement: with rows_ at 1, the first call returns true and every later call
    // returns false.
    bool Next() override { return rows_-- > 0; }
    Error Err() const override { return nullptr; }
    // With no columns the field map is empty, so Get and Find read no fields.
    int Columns() const override { return 0; }
    std::string_view ColumnName(int) const override { return {}; }
    bool IsNull(int) const override { return true; }
    std::string_view Text(int) const override { return {}; }
    Error Float64(int, double* out) const override { return *out = 0, nullptr; }
    Error Int64(int, int64_t* out) const override { return *out = 0, nullptr; }
    Error Timestamp(int, Time* out) const override { return *out = Time(), nullptr; }

   private:
    int rows_;
  };
  class Conn : public sql::Conn {
   public:
    explicit Conn(std::shared_ptr<std::vector<Recorded>> log) : log_(std::move(log)) {}
    // Reports one affected row for every statement.
    Error Exec(std::string_view q, std::span<const sql::Value> args, int64_t* n) override {
      log_->push_back({std::string(q), {args.begin(), args.end()}});
      *n = 1;
      return nullptr;
    }
    Error Query(std::string_view q, std::span<const sql::Value> args,
                const sql::RowsReader& read) override {
      log_->push_back({std::string(q), {args.begin(), args.end()}});
      // Matches the text that BuildCount produces; placeholder rewriting leaves that prefix
      // unchanged.
      EmptyRows rows(q.starts_with("SELECT count(*)"));
      return read(rows);
    }
    Error Ping() override { return nullptr; }
    bool Healthy() const override { return true; }
    Error Close() override { return nullptr; }

   private:
    std::shared_ptr<std::vector<Recorded>> log_;
  };

  std::shared_ptr<std::vector<Recorded>> log_ = std::make_shared<std::vector<Recorded>>();
};

// An engine of `dialect` on a recording driver.
inline std::shared_ptr<Engine> RecordingEngine(const Dialect& dialect,
                                               std::shared_ptr<RecordingDriver>* driver) {
  *driver = std::make_shared<RecordingDriver>();
  // Builds the engine directly, so neither the dialect lookup by driver name nor the database name
  // check runs. The engine's driver name is the dialect's name.
  return std::make_shared<Engine>(std::string(dialect.Name()),
                                  std::make_shared<sql::DB>(*driver, "test"), dialect);
}

}  // namespace platform::orm::testing
