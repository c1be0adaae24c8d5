/*
 * Checks that newer pairs shadow older ones under the same key without hiding other keys or
 * altering the parent, and that derived deadlines never move later.
 */
#include "platform/context/context.h"

#include <gtest/gtest.h>

#include <string>

namespace platform {
namespace {

// Equal values but distinct objects: keys are compared by address, so these are two keys.
const int kKeyA = 0;
const int kKeyB = 0;

TEST(Context, NewestPairWinsAndParentsStayVisible) {
  Context root;
  EXPECT_EQ(root.Value(&kKeyA), nullptr);
  Context a = root.WithValue(&kKeyA, std::string("old"));
  Context b = a.WithValue(&kKeyB, 7).WithValue(&kKeyA, std::string("new"));
  EXPECT_EQ(std::any_cast<std::string>(*b.Value(&kKeyA)), "new");
  EXPECT_EQ(std::any_cast<int>(*b.Value(&kKeyB)), 7);
  EXPECT_EQ(std::any_cast<std::string>(*a.Value(&kKeyA)), "old");
  EXPECT_EQ(a.Value(&kKeyB), nullptr);
}

TEST(Context, DeadlineIsTheEarliestAndSurvivesValues) {
  auto now = Context::Clock::now();
  Context c = Context().WithDeadline(now + std::chrono::seconds(5));
  EXPECT_EQ(*c.Deadline(), now + std::chrono::seconds(5));
  // The +9s deadline cannot extend the +5s one, and WithValue keeps it.
  Context later = c.WithDeadline(now + std::chrono::seconds(9)).WithValue(&kKeyA, 1);
  EXPECT_EQ(*later.Deadline(), now + std::chrono::seconds(5));
  EXPECT_FALSE(Context().Deadline().has_value());
}

}  // namespace
}  // namespace platform
