// The table rule and the identifiers the service makes.
#include "internal/app/bll/b_pumtra.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "service/errors/errors.h"

namespace app::bll {
namespace {

TEST(TableForTest, ConfiguredNameWinsOverAnyProject) {
  // These include names the identifier rule would refuse, so the configured name must bypass that
  // check.
  for (const char* project : {"default", "a b", "x\"; DROP TABLE t; --", ""}) {
    std::string table;
    ASSERT_EQ(tableFor("CARDS", project, &table), nullptr) << project;
    EXPECT_EQ(table, "CARDS");
  }
}

TEST(TableForTest, PlainIdentifierGetsSuffix) {
  std::string table;
  ASSERT_EQ(tableFor("", "p-1_X", &table), nullptr);
  EXPECT_EQ(table, "p-1_X_pt");
  ASSERT_EQ(tableFor("", "default", &table), nullptr);
  EXPECT_EQ(table, "default_pt");
}

TEST(TableForTest, OtherProjectNamesRefused) {
  // Covers empty, space, punctuation, quotes, non-ASCII, tab and slash. The table keeps
  // "unchanged" because the refusal precedes any write.
  for (const char* project : {"", "a b", "a.b", "a;b", "a\"b", "a'b", "项目", "a\tb", "a/b"}) {
    std::string table = "unchanged";
    EXPECT_EQ(tableFor("", project, &table), service::errors::ErrBadRequest) << project;
    EXPECT_EQ(table, "unchanged");
  }
}

TEST(NewCardIDTest, DecimalNanosecondsUniqueAcrossThreads) {
  // Eight threads of ten thousand calls each share the one static counter.
  constexpr int kThreads = 8;
  constexpr int kPerThread = 10000;
  std::vector<std::vector<std::string>> ids(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&ids, t] {
      for (int i = 0; i < kPerThread; ++i) ids[t].push_back(NewCardID());
    });
  }
  for (std::thread& t : threads) t.join();
  std::set<std::string> all;
  for (const auto& list : ids) {
    for (size_t i = 0; i < list.size(); ++i) {
      // Nineteen digits: nanosecond counts since 1970 have that many from 2001 until 2286.
      ASSERT_EQ(list[i].size(), 19u) << list[i];
      ASSERT_EQ(list[i].find_first_not_of("0123456789"), std::string::npos) << list[i];
      // Each thread sees its identifiers rise.
      if (i > 0) {
        ASSERT_LT(std::stoll(list[i - 1]), std::stoll(list[i]));
      }
      all.insert(list[i]);
    }
  }
  // 80000 distinct entries means no identifier repeated across threads.
  EXPECT_EQ(all.size(), static_cast<size_t>(kThreads * kPerThread));
}

}  // namespace
}  // namespace app::bll
