// Card writes on the embedded database, end to end, under concurrent load:
// writes that commit together must still answer one by one as they would
// alone, and a card is acknowledged only once it is on disk. The built
// service runs with its own SQLite settings and is driven over HTTP; faults
// of the operating system (a thread that does not start, a sync that fails)
// come from the library of tests/fault_shim.c preloaded into it.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "tests/harness/child_process.h"
#include "tests/harness/http_client.h"
#include "tests/harness/service_process.h"

namespace tests {
namespace {

const char kCards[] = "/pumtra/pumtra";
const char kDuplicate[] =
    R"({"code":400,"message":"创建Pumtra错误:UNIQUE constraint failed: default_pt.DYNA_ID"})";

std::string Card(const std::string& id, const std::string& zdjg) {
  return R"({"id":")" + id + R"(","well_id":"W1","cc1":4.5,"time":"2024-03-01T10:00:00+08:00",)" +
         R"("wy_data":"1,2,3","zdjg":")" + zdjg + R"("})";
}

// The "zdjg" of every stored card, by identifier, as the service lists them.
std::map<std::string, std::string> StoredCards(const ServiceProcess& svc) {
  HttpClient client;
  HttpResponse r = client.Get(
      svc.url(std::string(kCards) + "?query=" + QueryEscape(R"({"project":{"id":1,"zdjg":1}})")));
  EXPECT_EQ(r.status, 200) << r.body;
  static const std::regex card(R"re(\{[^{}]*\})re");
  static const std::regex id(R"re("id":"([^"]*)")re");
  static const std::regex zdjg(R"re("zdjg":"([^"]*)")re");
  std::map<std::string, std::string> out;
  for (auto it = std::sregex_iterator(r.body.begin(), r.body.end(), card);
       it != std::sregex_iterator(); ++it) {
    std::string object = it->str();
    std::smatch i, z;
    if (std::regex_search(object, i, id) && std::regex_search(object, z, zdjg)) {
      out[i[1]] = z[1];
    }
  }
  return out;
}

// Runs `count` requests at once, one client each, and gives each answer.
template <class Request>
std::vector<HttpResponse> AllAtOnce(int count, Request request) {
  std::vector<HttpResponse> out(count);
  std::vector<std::thread> threads;
  for (int i = 0; i < count; ++i) {
    threads.emplace_back([&, i] {
      HttpClient client;
      out[i] = request(client, i);
    });
  }
  for (std::thread& t : threads) t.join();
  return out;
}

TEST(SqliteWritesTest, ConcurrentCreatesWithOneDuplicateIdRefuseOnlyIt) {
  ServiceProcess svc = ServiceProcess::Start({});
  HttpClient client;
  ASSERT_EQ(client.Do("POST", svc.url(kCards), Card("taken", "first")).status, 200);
  for (int round = 0; round < 5; ++round) {
    const std::string prefix = "r" + std::to_string(round) + "-";
    std::vector<HttpResponse> answers = AllAtOnce(64, [&](HttpClient& c, int i) {
      std::string id = i == 40 ? "taken" : prefix + std::to_string(i);
      return c.Do("POST", svc.url(kCards), Card(id, prefix + "card"));
    });
    std::map<std::string, std::string> stored = StoredCards(svc);
    for (int i = 0; i < 64; ++i) {
      if (i == 40) {
        EXPECT_EQ(answers[i].status, 400);
        EXPECT_EQ(answers[i].body, kDuplicate);
      } else {
        std::string id = prefix + std::to_string(i);
        EXPECT_EQ(answers[i].status, 200) << answers[i].body;
        EXPECT_EQ(answers[i].body, R"({"InsertedID":")" + id + R"("})");
        EXPECT_EQ(stored[id], prefix + "card") << id;
      }
    }
    EXPECT_EQ(stored["taken"], "first");
  }
  EXPECT_EQ(svc.Stop(), 0);
}

// A create and a delete of one identifier, racing: the delete's answer
// tells whether it came second, and the table agrees.
TEST(SqliteWritesTest, RacingCreateAndDeleteOfOneIdAgreeWithTheTable) {
  ServiceProcess svc = ServiceProcess::Start({});
  const std::string missing_prefix = R"({"code":400,"message":"删除Pumtra错误:该记录[)";
  for (int round = 0; round < 30; ++round) {
    const std::string id = "race" + std::to_string(round);
    std::vector<HttpResponse> answers = AllAtOnce(2, [&](HttpClient& c, int i) {
      return i == 0 ? c.Do("POST", svc.url(kCards), Card(id, "raced"))
                    : c.Do("DELETE", svc.url(std::string(kCards) + "/" + id));
    });
    ASSERT_EQ(answers[0].status, 200) << answers[0].body;
    bool deleted = answers[1].status == 200;
    if (!deleted) {
      EXPECT_EQ(answers[1].body, missing_prefix + id + "]不存在！\"}");
    } else {
      EXPECT_EQ(answers[1].body, R"({"status":"OK"})");
    }
    EXPECT_EQ(StoredCards(svc).count(id), deleted ? 0u : 1u) << id;
  }
  EXPECT_EQ(svc.Stop(), 0);
}

// 64 clients create cards, now and then one with an identifier already
// taken, until the service is killed in the middle of it. After a restart on the same file,
// every acknowledged card is stored as sent, no refused card is, and
// nothing is stored that was not sent.
TEST(SqliteWritesTest, KilledUnderCreateLoadKeepsEveryAcknowledgedCard) {
  ServiceProcess svc = ServiceProcess::Start({});
  const std::string db_path = svc.dir() + "/cards.db";
  struct Sent {
    std::string id, zdjg;
    int status;  // 0: no answer arrived
    std::string body;
  };
  constexpr int kClients = 64;
  std::vector<std::vector<Sent>> sent(kClients);
  std::atomic<bool> stop{false};
  std::atomic<int> answered{0};
  std::vector<std::thread> clients;
  for (int k = 0; k < kClients; ++k) {
    clients.emplace_back([&, k] {
      HttpClient client;
      auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      for (int n = 0; !stop && std::chrono::steady_clock::now() < until; ++n) {
        // Every tenth card reuses the client's first identifier.
        std::string id = "c" + std::to_string(k) + "-" + std::to_string(n % 10 == 9 ? 0 : n);
        std::string zdjg = "z" + std::to_string(k) + "-" + std::to_string(n);
        HttpResponse r = client.Do("POST", svc.url(kCards), Card(id, zdjg));
        sent[k].push_back({id, zdjg, r.status, r.body});
        if (r.status == 0) break;  // the service is gone
        ++answered;
      }
    });
  }
  // The kill comes once the load is well under way.
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (answered < 2000 && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  svc.process().Signal(SIGKILL);
  svc.process().Wait();
  stop = true;
  for (std::thread& t : clients) t.join();

  ServiceOptions o;
  o.tables = {};
  o.database_yaml = "Oracle:\n  Driver: sqlite3\n  Database: " + db_path + "\n";
  ServiceProcess restarted = ServiceProcess::Start(o);
  std::map<std::string, std::string> stored = StoredCards(restarted);
  auto stored_zdjg = [&](const std::string& id) {
    auto it = stored.find(id);
    return it == stored.end() ? std::string("<not stored>") : it->second;
  };

  std::map<std::string, int> sent_ids;
  int acknowledged = 0, refused = 0;
  for (const std::vector<Sent>& client : sent) {
    for (const Sent& s : client) {
      ++sent_ids[s.id];
      if (s.status == 200) {
        ++acknowledged;
        EXPECT_EQ(stored_zdjg(s.id), s.zdjg) << s.id << " was acknowledged";
      } else if (s.status != 0) {
        ++refused;
        EXPECT_EQ(s.body, kDuplicate);
        EXPECT_NE(stored_zdjg(s.id), s.zdjg) << s.id << " was refused";
      }
    }
  }
  for (const auto& [id, zdjg] : stored) EXPECT_EQ(sent_ids.count(id), 1u) << id;
  EXPECT_GT(acknowledged, kClients);
  EXPECT_GT(refused, 0);
  EXPECT_EQ(restarted.Stop(), 0);
}

ServiceOptions WithFaults(std::map<std::string, std::string> env) {
  ServiceOptions o;
  o.env = std::move(env);
  o.env["LD_PRELOAD"] = PUMTRA_FAULT_SHIM;
  return o;
}

size_t Occurrences(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Every thread of the database file starts when the start-up opens it; one
// that does not start fails the start with the reason and status 0, before
// anything listens.
TEST(SqliteFaultTest, ThreadOfTheFileThatDoesNotStartFailsTheStart) {
  const std::pair<const char*, const char*> cases[] = {
      {"1", "sqlite: cannot start the writer of "},  // the write thread
      {"2", "sqlite: cannot start the writer of "},  // the sync thread
      {"3", "sqlite: cannot start the log copier of "},
  };
  for (const auto& [nth, reason] : cases) {
    ServiceProcess svc = ServiceProcess::Spawn(WithFaults({{"PUMTRA_FAIL_THREAD_AFTER_LOG", nth}}));
    EXPECT_EQ(svc.process().Wait(), 0) << nth;
    std::string err = svc.process().Stderr();
    EXPECT_EQ(Occurrences(err, "fault: thread start -> EAGAIN"), 1u) << nth << "\n" << err;
    EXPECT_EQ(Occurrences(err, reason), 1u) << nth << "\n" << err;
    EXPECT_NE(err.find("Resource temporarily unavailable\" tag=__main__"), std::string::npos)
        << nth << "\n"
        << err;
    EXPECT_FALSE(svc.Accepting());
  }
}

// After a failed sync of the log the write it covered fails, and so does
// every later write, with the reason, while reads go on. A create without
// an identifier that failed so is not tried again: it stores one card at
// most.
TEST(SqliteFaultTest, FailedLogSyncFailsItsWriteAndEveryLaterOneWhileReadsGoOn) {
  const std::string control = MakeTempDir() + "/fail-log-sync";
  ServiceProcess svc = ServiceProcess::Start(WithFaults({{"PUMTRA_FAIL_LOG_SYNC", control}}));
  HttpClient client;
  ASSERT_EQ(client.Do("POST", svc.url(kCards), Card("before", "kept")).status, 200);
  WriteFile(control, "");
  HttpResponse unsynced =
      client.Do("POST", svc.url(kCards), R"({"well_id":"W1","zdjg":"unsynced"})");
  EXPECT_EQ(unsynced.status, 400);
  EXPECT_EQ(unsynced.body, R"({"code":400,"message":"创建Pumtra错误:disk I/O error"})");
  const std::string refusal =
      "/cards.db takes no writes until the service restarts: syncing its "
      "log failed: disk I/O error";
  for (const auto& [method, path, body] :
       {std::tuple<std::string, std::string, std::string>{"POST", kCards, Card("after", "no")},
        {"PATCH", std::string(kCards) + "/before", R"({"zdjg":"changed"})"},
        {"DELETE", std::string(kCards) + "/before", ""}}) {
    HttpResponse later = client.Do(method, svc.url(path), body);
    EXPECT_EQ(later.status, 400) << method;
    EXPECT_NE(later.body.find(refusal), std::string::npos) << method << " " << later.body;
  }
  std::map<std::string, std::string> stored = StoredCards(svc);
  EXPECT_EQ(stored["before"], "kept");
  EXPECT_EQ(stored.count("after"), 0u);
  size_t copies = 0;
  for (const auto& [id, zdjg] : stored) copies += zdjg == "unsynced";
  EXPECT_LE(copies, 1u);
  EXPECT_EQ(svc.Stop(), 0);
  // One line of the plain logger says why.
  const std::string err = svc.process().Stderr();
  const std::regex plain_line(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d sqlite: \S+)" + refusal + "\n");
  EXPECT_EQ(std::distance(std::sregex_iterator(err.begin(), err.end(), plain_line),
                          std::sregex_iterator()),
            1)
      << err;
}

}  // namespace
}  // namespace tests
