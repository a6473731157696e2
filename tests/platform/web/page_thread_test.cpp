// Pages run on a companion thread with a full-size stack, one per calling thread.
#include "platform/web/page_thread.h"

#include <gtest/gtest.h>
#include <pthread.h>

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

// A worker with the HTTP library's small stack still gives its pages a full one, keeps one
// companion for all its requests, and sees what a page throws.
TEST(PageThread, SmallStackWorkerRunsPagesOnOneFullStackCompanion) {
  size_t stack = 0;
  pthread_t first{}, second{};
  std::string thrown;
  auto worker = [&] {
    runOnPageThread([&] {
      stack = stackOfThisThread();
      first = pthread_self();
      // Deep enough to overrun the worker's own 100 KB.
      volatile char big[512 * 1024];
      big[0] = 1;
      big[sizeof big - 1] = big[0];
    });
    runOnPageThread([&] { second = pthread_self(); });
    try {
      runOnPageThread([] { throw std::runtime_error("page failed"); });
    } catch (const std::runtime_error& e) {
      thrown = e.what();
    }
  };
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 100 * 1024);
  pthread_t t;
  auto trampoline = [](void* f) -> void* {
    (*static_cast<decltype(worker)*>(f))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&t, &attr, trampoline, &worker), 0);
  pthread_attr_destroy(&attr);
  pthread_join(t, nullptr);

  EXPECT_GE(stack, kPageStackBytes);
  EXPECT_TRUE(pthread_equal(first, second));
  EXPECT_EQ(thrown, "page failed");
}

}  // namespace
}  // namespace tv::web
