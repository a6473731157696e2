// Pages run on worker threads with full-size stacks that live as long as the pool.
#include "platform/web/page_workers.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

namespace tv::web {
namespace {

size_t stackOfThisThread() {
  pthread_attr_t attr;
  size_t size = 0;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return 0;
  pthread_attr_getstacksize(&attr, &size);
  pthread_attr_destroy(&attr);
  return size;
}

// Counts down to zero; waits give up after a while so a broken pool cannot hang the test.
struct Countdown {
  std::mutex m;
  std::condition_variable cv;
  int left;
  explicit Countdown(int n) : left(n) {}
  void done() {
    std::lock_guard l(m);
    if (--left <= 0) cv.notify_all();
  }
  bool wait() {
    std::unique_lock l(m);
    return cv.wait_for(l, std::chrono::seconds(20), [&] { return left <= 0; });
  }
};

// A page gets a full stack, one worker serves request after request (what it keeps per
// thread stays), and a job that throws does not take its worker down.
TEST(PageWorkers, OneWorkerWithAFullStackServesRequestAfterRequest) {
  PageWorkers workers(1, 16);
  size_t stack = 0;
  pthread_t first{}, third{};
  Countdown finished(3);
  ASSERT_TRUE(workers.submit([&] {
    stack = stackOfThisThread();
    first = pthread_self();
    // Deeper than the small stacks HTTP libraries give their threads.
    volatile char big[512 * 1024];
    big[0] = 1;
    big[sizeof big - 1] = big[0];
    finished.done();
  }));
  ASSERT_TRUE(workers.submit([&] {
    finished.done();
    throw std::runtime_error("page failed");
  }));
  ASSERT_TRUE(workers.submit([&] {
    third = pthread_self();
    finished.done();
  }));
  ASSERT_TRUE(finished.wait());
  EXPECT_GE(stack, kPageStackBytes);
  EXPECT_TRUE(pthread_equal(first, third));
  EXPECT_EQ(workers.threads(), 1);
}

// Workers are made as requests arrive, up to the limit; past it requests queue, and past the
// queue they are refused (the host answers 503) instead of piling up.
TEST(PageWorkers, WorkersGrowToTheLimitThenQueueThenRefuse) {
  PageWorkers workers(3, 2);
  std::mutex m;
  std::condition_variable cv;
  bool go = false;
  Countdown started(3), all(5);
  std::set<std::thread::id> seen;
  auto job = [&] {
    {
      std::unique_lock l(m);
      seen.insert(std::this_thread::get_id());
    }
    started.done();
    std::unique_lock l(m);
    cv.wait_for(l, std::chrono::seconds(20), [&] { return go; });
    l.unlock();
    all.done();
  };
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(workers.submit(job)) << i;
  ASSERT_TRUE(started.wait());
  EXPECT_TRUE(workers.submit(job));
  EXPECT_TRUE(workers.submit(job));
  EXPECT_FALSE(workers.submit(job)) << "the queue is full";
  EXPECT_EQ(workers.threads(), 3);
  {
    std::lock_guard l(m);
    go = true;
  }
  cv.notify_all();
  ASSERT_TRUE(all.wait());
  EXPECT_EQ(seen.size(), 3u);
  workers.stop();
  EXPECT_FALSE(workers.submit(job)) << "a stopped pool takes nothing";
}

}  // namespace
}  // namespace tv::web
