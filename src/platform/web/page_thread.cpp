// One companion thread per HTTP worker, with a full-size stack, that runs its pages.
#include "platform/web/page_thread.h"

#include <pthread.h>

#include <condition_variable>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>

namespace tv::web {

namespace {

// Owns one pthread with a kPageStackBytes stack that runs one job at a time for its owner thread.
// run() and loop() meet under mutex_ through job_, done_ and error_.
class Companion {
 public:
  Companion() {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, kPageStackBytes);
    // The thread receives this while the constructor runs, but every member is already
    // initialised. A failed create throws, so the destructor never joins a thread that does not
    // exist.
    const int rc = pthread_create(&thread_, &attr, &Companion::main, this);
    pthread_attr_destroy(&attr);
    if (rc != 0) throw std::runtime_error(std::string("cannot start a page thread: ") + std::strerror(rc));
  }

  // Runs when the owning worker thread ends, since tCompanion is thread_local. quit_ wakes the
  // loop, and the join waits for it to return.
  ~Companion() {
    {
      std::lock_guard lock(mutex_);
      quit_ = true;
    }
    wake_.notify_all();
    pthread_join(thread_, nullptr);
  }

  Companion(const Companion&) = delete;
  Companion& operator=(const Companion&) = delete;

  void run(const std::function<void()>& work) {
    std::unique_lock lock(mutex_);
    // job_ points at the caller's function, which stays alive because run waits until done_.
    job_ = &work;
    done_ = false;
    wake_.notify_all();
    wake_.wait(lock, [this] { return done_; });
    job_ = nullptr;
    // exchange clears error_, so the next job does not rethrow an old failure.
    if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
  }

 private:
  static void* main(void* self) {
    static_cast<Companion*>(self)->loop();
    return nullptr;
  }

  void loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return quit_ || (job_ != nullptr && !done_); });
      if (quit_) return;  // the owner waits while a job runs, so none is pending here
      const std::function<void()>* job = job_;
      lock.unlock();
      std::exception_ptr error;
      try {
        (*job)();
      } catch (...) {
        error = std::current_exception();
      }
      lock.lock();
      // error_ is set under the lock before done_, so run sees both together.
      error_ = error;
      done_ = true;
      wake_.notify_all();
    }
  }

  pthread_t thread_{};
  std::mutex mutex_;
  std::condition_variable wake_;
  const std::function<void()>* job_ = nullptr;
  bool done_ = false;
  bool quit_ = false;
  std::exception_ptr error_;
};

thread_local std::unique_ptr<Companion> tCompanion;

}  // namespace

void runOnPageThread(const std::function<void()>& work) {
  // A failed construction leaves tCompanion empty, so the next call tries again.
  if (!tCompanion) tCompanion = std::make_unique<Companion>();
  tCompanion->run(work);
}

}  // namespace tv::web
