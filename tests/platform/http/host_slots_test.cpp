// The per-host cap: host keys, the limit under several threads, independent hosts, nesting.
#include "platform/http/host_slots.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

namespace tv::http {
namespace {

TEST(HostSlots, HostKeyNamesHostAndPort) {
  struct Row {
    const char* url;
    const char* key;
  } rows[] = {
      {"http://Example.COM/a/b.html", "example.com:80"},
      {"https://example.com/", "example.com:443"},
      {"http://example.com:8080/x?y=1", "example.com:8080"},
      {"ftp://user:pw@files.example.com/pub/f.zip", "files.example.com:21"},
      {"http://127.0.0.1:5000/中文.html", "127.0.0.1:5000"},
      {"http://[::1]:81/", "[::1]:81"},
      {"not an address", ""},
      {"", ""},
  };
  for (const auto& r : rows) EXPECT_EQ(hostKey(r.url), r.key) << r.url;
}

// Threads that each take a place for one host many times and count who is inside.
int peakInside(HostSlots& slots, const std::string& host, int limit, int threads) {
  std::atomic<int> inside{0}, peak{0};
  std::vector<std::thread> pool;
  for (int i = 0; i < threads; ++i)
    pool.emplace_back([&] {
      for (int round = 0; round < 50; ++round) {
        auto slot = slots.acquire(host, limit);
        int now = ++inside;
        int seen = peak.load();
        while (now > seen && !peak.compare_exchange_weak(seen, now)) {
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        --inside;
      }
    });
  for (auto& t : pool) t.join();
  return peak;
}

TEST(HostSlots, LimitIsNeverExceededAcrossThreads) {
  HostSlots slots;
  EXPECT_EQ(peakInside(slots, "a.example:80", 1, 6), 1);
  EXPECT_LE(peakInside(slots, "a.example:80", 2, 6), 2);
  EXPECT_EQ(slots.holders("a.example:80"), 0);
}

TEST(HostSlots, OtherHostsProceedWhileOneIsTaken) {
  HostSlots slots;
  auto held = slots.acquire("busy.example:80", 1);
  // On another thread, since this one holding a place may pass again.
  auto other = std::async(std::launch::async, [&] { slots.acquire("free.example:80", 1); });
  EXPECT_EQ(other.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  auto same = std::async(std::launch::async, [&] { slots.acquire("busy.example:80", 1); });
  EXPECT_EQ(same.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  held.release();
  EXPECT_EQ(same.wait_for(std::chrono::seconds(20)), std::future_status::ready);
}

TEST(HostSlots, NestedPlaceOnTheSameThreadDoesNotWaitForItself) {
  HostSlots slots;
  auto outer = slots.acquire("site.example:80", 1);
  {
    auto inner = slots.acquire("site.example:80", 1);
    EXPECT_EQ(slots.holders("site.example:80"), 1);
  }
  // The outer place still holds after the inner one ended.
  EXPECT_EQ(slots.holders("site.example:80"), 1);
  HostSlots::Slot moved = std::move(outer);
  outer.release();  // moved from: nothing to give back
  EXPECT_EQ(slots.holders("site.example:80"), 1);
  moved.release();
  EXPECT_EQ(slots.holders("site.example:80"), 0);
  // A thread holding a place for one host does not wait for another: two threads, each with
  // a transfer open and wanting the other's host, would wait for each other for ever.
  std::promise<void> taken, done;
  std::thread holder([&] {
    auto elsewhere = slots.acquire("other.example:80", 1);
    taken.set_value();
    done.get_future().wait();
  });
  taken.get_future().wait();
  auto nested = std::async(std::launch::async, [&] {
    auto mine = slots.acquire("site.example:80", 1);
    auto also = slots.acquire("other.example:80", 1);
    return slots.holders("other.example:80");
  });
  auto state = nested.wait_for(std::chrono::seconds(20));
  done.set_value();
  holder.join();
  ASSERT_EQ(state, std::future_status::ready);
  EXPECT_EQ(nested.get(), 2);
  EXPECT_EQ(slots.holders("other.example:80"), 0);
  // An address without a host is not limited.
  auto none = slots.acquire("", 1);
  EXPECT_EQ(slots.holders(""), 0);
}

}  // namespace
}  // namespace tv::http
