// Sessions lapse after their idle time; failed sign-ins delay further attempts, growing and
// capped, per name and address and per address. A settable clock drives both.
#include "platform/web/sessions.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/automation/convert.h"

namespace tv::web {
namespace {

using namespace std::chrono;

struct FakeClock {
  steady_clock::time_point t{};
  SessionTable::Clock fn() {
    return [this] { return t; };
  }
};

TEST(Sessions, IdsAreRandom128BitAndCarryTheAdminName) {
  SessionTable table(minutes(60));
  std::string a = table.create("admin"), b = table.create("admin");
  EXPECT_EQ(a.size(), 32u);
  EXPECT_NE(a, b);
  auto s = table.find(a);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(toText(s->Get("AdminName")), "admin");
  EXPECT_EQ(table.find("00000000000000000000000000000000"), nullptr);
  EXPECT_EQ(table.find(""), nullptr);
}

TEST(Sessions, LapseAfterIdleTimeButUseKeepsThemAlive) {
  FakeClock clock;
  SessionTable table(minutes(10), clock.fn());
  std::string id = table.create("admin");
  clock.t += minutes(9);
  EXPECT_NE(table.find(id), nullptr);  // use restarts the idle time
  clock.t += minutes(9);
  EXPECT_NE(table.find(id), nullptr);
  clock.t += minutes(11);
  EXPECT_EQ(table.find(id), nullptr);
}

TEST(Sessions, DestroyEndsTheSession) {
  SessionTable table(minutes(10));
  std::string id = table.create("admin");
  auto s = table.find(id);
  table.destroy(id);
  EXPECT_EQ(table.find(id), nullptr);
  EXPECT_TRUE(s->Get("AdminName").isEmpty());
}

TEST(Throttle, DelayGrowsAfterFreeFailuresAndIsCapped) {
  FakeClock clock;
  LoginThrottle t(clock.fn());
  for (int i = 0; i < LoginThrottle::kFreeFailures; ++i) {
    EXPECT_EQ(t.waitSeconds("admin", "1.2.3.4"), 0);
    t.failed("admin", "1.2.3.4");
  }
  EXPECT_EQ(t.waitSeconds("admin", "1.2.3.4"), 0);
  t.failed("admin", "1.2.3.4");
  int first = t.waitSeconds("admin", "1.2.3.4");
  EXPECT_GT(first, 0);
  // The name from another address is not held back (the guesser cannot lock the
  // administrator out), nor another name from this address until the address has spent
  // its own allowance.
  EXPECT_EQ(t.waitSeconds("admin", "5.6.7.8"), 0);
  EXPECT_EQ(t.waitSeconds("other", "1.2.3.4"), 0);
  for (int i = LoginThrottle::kFreeFailures + 1; i < LoginThrottle::kFreeAddressFailures + 1; ++i)
    t.failed("name" + std::to_string(i), "1.2.3.4");
  EXPECT_GT(t.waitSeconds("other", "1.2.3.4"), 0);
  EXPECT_EQ(t.waitSeconds("other", "5.6.7.8"), 0);

  clock.t += seconds(first);
  EXPECT_EQ(t.waitSeconds("admin", "1.2.3.4"), 0);
  t.failed("admin", "1.2.3.4");
  EXPECT_GT(t.waitSeconds("admin", "1.2.3.4"), first);

  for (int i = 0; i < 40; ++i) t.failed("admin", "1.2.3.4");
  EXPECT_LE(t.waitSeconds("admin", "1.2.3.4"), LoginThrottle::kMaxDelaySeconds + 1);
}

// Parallel attempts cannot all pass before the first failure is recorded.
TEST(Throttle, ParallelAttemptsPassOnlyUpToTheAllowance) {
  LoginThrottle t;
  std::atomic<int> passed{0};
  std::vector<std::thread> flood;
  for (int i = 0; i < 200; ++i)
    flood.emplace_back([&] { passed += t.attempt("admin", "1.2.3.4") == 0 ? 1 : 0; });
  for (auto& th : flood) th.join();
  EXPECT_EQ(passed, LoginThrottle::kFreeFailures + 1);
  EXPECT_EQ(t.attempt("admin", "5.6.7.8"), 0);
}

TEST(Throttle, SuccessClearsTheRecord) {
  FakeClock clock;
  LoginThrottle t(clock.fn());
  for (int i = 0; i < 6; ++i) t.failed("admin", "1.2.3.4");
  t.succeeded("admin", "1.2.3.4");
  EXPECT_EQ(t.waitSeconds("admin", "1.2.3.4"), 0);
}

}  // namespace
}  // namespace tv::web
