/*
 * Implements the pool. Acquire and Release move connections between callers and an idle list under
 * one mutex, counting every open connection in open_. Lease wraps the pair, so Ping, Exec and
 * Query each run on a connection of their own and return it afterwards. Callers that find the open
 * limit reached wait on freed_, which is signalled by Release, Close, a failed open and
 * SetMaxOpenConns.
 */
#include "platform/sql/db.h"

#include <tuple>
#include <utility>

namespace platform::sql {

// A connection taken from the pool for one statement; gives it back when
// the statement is done, also when it unwinds.
class DB::Lease {
 public:
  // Holds no connection until Take succeeds, so the destructor returns only a connection that was
  // actually acquired.
  explicit Lease(DB* db) : db_(db) {}
  ~Lease() {
    if (conn_) db_->Release(std::move(conn_));
  }
  Error Take() { return db_->Acquire(&conn_); }
  Conn* operator->() const { return conn_.get(); }

 private:
  DB* db_;
  std::unique_ptr<Conn> conn_;
};

Error DB::Open(std::string_view driver_name, std::string data_source, std::shared_ptr<DB>* out) {
  std::shared_ptr<const Driver> driver = LookupDriver(driver_name);
  if (!driver) {
    return NewError("sql: unknown driver \"" + std::string(driver_name) + "\"");
  }
  *out = std::make_shared<DB>(std::move(driver), std::move(data_source));
  return nullptr;
}

DB::DB(std::shared_ptr<const Driver> driver, std::string data_source)
    : driver_(std::move(driver)), data_source_(std::move(data_source)) {}

DB::~DB() { std::ignore = Close(); }

void DB::SetMaxOpenConns(int64_t n) {
  // drop is declared before the lock guard, so the trimmed connections are destroyed only after
  // the mutex is released.
  std::vector<std::unique_ptr<Conn>> drop;
  {
    std::lock_guard<std::mutex> l(mu_);
    max_open_ = n < 0 ? 0 : n;
    if (max_open_ > 0 && max_idle_ > max_open_) max_idle_ = max_open_;
    TrimIdleLocked(&drop);
  }
  // Wakes every waiter, since a raised or removed limit may let several of them open a connection.
  freed_.notify_all();
}

void DB::SetMaxIdleConns(int64_t n) {
  std::vector<std::unique_ptr<Conn>> drop;
  std::lock_guard<std::mutex> l(mu_);
  max_idle_ = n < 0 ? 0 : n;
  if (max_open_ > 0 && max_idle_ > max_open_) max_idle_ = max_open_;
  TrimIdleLocked(&drop);
}

void DB::TrimIdleLocked(std::vector<std::unique_ptr<Conn>>* drop) {
  // Drops from the front, the connections returned earliest, while Acquire takes from the back.
  while (static_cast<int64_t>(idle_.size()) > max_idle_) {
    drop->push_back(std::move(idle_.front()));
    idle_.erase(idle_.begin());
    --open_;
  }
}

Error DB::Acquire(std::unique_ptr<Conn>* out) {
  {
    std::unique_lock<std::mutex> l(mu_);
    for (;;) {
      if (closed_) return NewError("sql: database is closed");
      if (!idle_.empty()) {
        *out = std::move(idle_.back());
        idle_.pop_back();
        return nullptr;
      }
      // Leaving the loop reserves a slot below the limit: open_ is raised before the driver opens
      // the connection, so concurrent callers count it.
      if (max_open_ <= 0 || open_ < max_open_) break;
      // While this caller waits, waiters_ lets Release keep a returned connection for it even
      // above the idle limit.
      ++waiters_;
      freed_.wait(l);
      --waiters_;
    }
    ++open_;
  }
  // The driver opens without the lock held, so a slow connect does not hold up other callers.
  Error err = driver_->Open(data_source_, out);
  // On failure the reserved slot is given back, and one waiter is woken to try it.
  if (err) {
    out->reset();
    {
      std::lock_guard<std::mutex> l(mu_);
      --open_;
    }
    freed_.notify_one();
  }
  return err;
}

void DB::Release(std::unique_ptr<Conn> conn) {
  {
    std::lock_guard<std::mutex> l(mu_);
    // A waiting statement takes the connection even when no idle one is kept.
    bool keep =
        !closed_ && conn->Healthy() && static_cast<int64_t>(idle_.size()) < max_idle_ + waiters_;
    // A closed pool, an unhealthy connection or a full idle list means the connection is counted
    // out and closed after the lock is released.
    if (keep) {
      idle_.push_back(std::move(conn));
    } else {
      --open_;
    }
  }
  freed_.notify_one();
  if (conn) std::ignore = conn->Close();  // a connection given up on
}

Error DB::Ping() {
  Lease c(this);
  if (Error err = c.Take()) return err;
  return c->Ping();
}

Error DB::Exec(std::string_view query, std::span<const Value> args, int64_t* rows_affected) {
  Lease c(this);
  if (Error err = c.Take()) return err;
  int64_t n = 0;
  Error err = c->Exec(query, args, &n);
  if (!err && rows_affected) *rows_affected = n;
  return err;
}

Error DB::Query(std::string_view query, std::span<const Value> args, const RowsReader& read) {
  Lease c(this);
  if (Error err = c.Take()) return err;
  return c->Query(query, args, read);
}

Error DB::Close() {
  std::vector<std::unique_ptr<Conn>> drop;
  {
    std::lock_guard<std::mutex> l(mu_);
    if (closed_) return nullptr;
    closed_ = true;
    // Connections in use stay counted; when they come back, Release sees closed_ and closes them.
    open_ -= static_cast<int64_t>(idle_.size());
    drop.swap(idle_);
  }
  // Waiters wake, see closed_ and return the closed error.
  freed_.notify_all();
  Error first;
  // Every idle connection is closed; only the first error is returned.
  for (auto& conn : drop) {
    Error err = conn->Close();
    if (err && !first) first = err;
  }
  return first;
}

DB::Stats DB::GetStats() const {
  std::lock_guard<std::mutex> l(mu_);
  return {max_open_, max_idle_, open_, static_cast<int64_t>(idle_.size())};
}

}  // namespace platform::sql
