// The Session and Application stores: keys without letter case, insertion order, and the
// Application lock held across calls by one request.
#include "platform/pagehost/stores.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/automation/convert.h"

namespace tv::page {
namespace {

// Setting "MYQUORIN_B" after "myquorin_b" overwrites the same entry. Get therefore returns "3",
// while Keys keeps the first spelling at its first position, ahead of "MyQuorin_A", which was
// added later.
TEST(ApplicationStore, KeysIgnoreCaseKeepFirstSpellingAndInsertionOrder) {
  ApplicationHandle app(std::make_shared<ApplicationStore>());
  app.Set("myquorin_b", "1");
  app.Set("MyQuorin_A", "2");
  app.Set("MYQUORIN_B", "3");
  EXPECT_EQ(toText(app.Get("myquorin_b")), "3");
  EXPECT_EQ(app.Keys(), (std::vector<std::string>{"myquorin_b", "MyQuorin_A"}));
  // Remove matches without case too: "myquorin_a" drops the entry stored as "MyQuorin_A", and a
  // later Get under either spelling yields an empty value.
  app.Remove("myquorin_a");
  EXPECT_EQ(app.Keys(), (std::vector<std::string>{"myquorin_b"}));
  EXPECT_TRUE(app.Get("MyQuorin_A").isEmpty());
}

TEST(ApplicationStore, ArrayComesBackUnchanged) {
  ApplicationHandle app(std::make_shared<ApplicationStore>());
  // The array mixes a string, a date and an empty Variant, and it is looked up under "E" although
  // it was stored as "e".
  auto arr = SafeArray::vector({Variant("v"), Variant(makeDate(2020, 1, 1)), Variant()});
  app.Set("e", arr);
  EXPECT_EQ(app.Get("E").asArray(), arr);
}

// This works on ValueMap directly: 100 inserts, then every even key is removed under an upper-case
// "K", leaving k1, k3 … k99 in insertion order.
TEST(ApplicationStore, ManyRemovalsKeepOrderAndLookups) {
  ValueMap m;
  for (int i = 0; i < 100; ++i) m.set("k" + std::to_string(i), int32_t{i});
  for (int i = 0; i < 100; i += 2) m.remove("K" + std::to_string(i));
  ASSERT_EQ(m.size(), 50u);
  EXPECT_EQ(m.keys().front(), "k1");
  EXPECT_EQ(m.keys().back(), "k99");
  EXPECT_EQ(toLong(m.get("k51")), 51);
}

TEST(ApplicationStore, LockKeepsOtherRequestsFromChangingTheStore) {
  auto store = std::make_shared<ApplicationStore>();
  ApplicationHandle first(store);
  // The first handle takes the lock before the other thread starts, so second.Set has to wait.
  first.Lock();
  first.Set("k", "first");
  std::atomic<bool> written{false};
  std::thread other([&] {
    ApplicationHandle second(store);
    second.Set("k", "second");  // waits for UnLock
    written = true;
  });
  // Reads do not wait, and the other request has not changed anything yet.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // After 50 ms the writer is still blocked, while first.Get returned at once.
  EXPECT_FALSE(written);
  EXPECT_EQ(toText(first.Get("k")), "first");
  // A single UnLock after two Locks lets the blocked Set through; otherwise join would never
  // return.
  first.Lock();  // the holder locking again does not deadlock
  first.UnLock();
  other.join();
  EXPECT_TRUE(written);
  // The waiting write lands after the holder's, so the last value is "second".
  EXPECT_EQ(toText(first.Get("k")), "second");
}

TEST(ApplicationStore, ALockForgottenByARequestIsReleasedWhenItEnds) {
  auto store = std::make_shared<ApplicationStore>();
  {
    ApplicationHandle forgetful(store);
    // The handle leaves scope still holding the lock. The next Lock must not wait for ever, so
    // ending the handle releases it.
    forgetful.Lock();
  }
  ApplicationHandle next(store);
  next.Lock();
  next.Set("k", "v");
  next.UnLock();
  EXPECT_EQ(toText(next.Get("k")), "v");
}

TEST(MemorySession, KeysIgnoreCase) {
  MemorySession s("id");
  s.Set("AdminName", "admin");
  EXPECT_EQ(toText(s.Get("adminname")), "admin");
  // After Abandon the stored values are gone, so the key reads as empty under its original
  // spelling.
  s.Abandon();
  EXPECT_TRUE(s.Get("AdminName").isEmpty());
}

}  // namespace
}  // namespace tv::page
