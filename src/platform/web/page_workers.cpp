// Page worker threads with full-size stacks, made on demand up to a limit.
#include "platform/web/page_workers.h"

#include <cstring>
#include <exception>
#include <iostream>

namespace tv::web {

// A count below 1 becomes 1. With queued at 0, a job is refused only when no new worker can be
// made for it.
PageWorkers::PageWorkers(int threads, size_t queued) : maxThreads_(threads < 1 ? 1 : threads), maxQueued_(queued) {}

PageWorkers::~PageWorkers() { stop(); }

// Called with mutex_ held, so the new thread blocks in loop() until submit unlocks. A failure is
// reported to standard error and only refuses the job.
bool PageWorkers::spawn() {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kPageStackBytes);
  pthread_t t{};
  const int rc = pthread_create(&t, &attr, &PageWorkers::main, this);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    std::cerr << "tolvamer: cannot start a page worker: " << std::strerror(rc) << "\n";
    return false;
  }
  threads_.push_back(t);
  return true;
}

bool PageWorkers::submit(std::function<void()> job) {
  std::unique_lock lock(mutex_);
  if (stopping_) return false;
  // Jobs already queued take the idle workers first.
  if (static_cast<size_t>(idle_) <= jobs_.size()) {
    const bool made = static_cast<int>(threads_.size()) < maxThreads_ && spawn();
    // The queue limit is checked only when no new thread was made.
    if (!made && (jobs_.size() >= maxQueued_ || threads_.empty())) return false;
  }
  jobs_.push_back(std::move(job));
  lock.unlock();
  wake_.notify_one();
  return true;
}

void PageWorkers::stop() {
  std::vector<pthread_t> threads;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    // threads_ is emptied under the lock, so a second stop joins nothing. The joins run without
    // the lock the workers need.
    threads.swap(threads_);
  }
  wake_.notify_all();
  for (pthread_t t : threads) pthread_join(t, nullptr);
}

int PageWorkers::threads() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(threads_.size());
}

size_t PageWorkers::queued() const {
  std::lock_guard lock(mutex_);
  return jobs_.size();
}

void* PageWorkers::main(void* self) {
  static_cast<PageWorkers*>(self)->loop();
  return nullptr;
}

void PageWorkers::loop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    // idle_ counts workers parked in the wait; submit compares it with the queue length.
    ++idle_;
    wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
    --idle_;
    // Workers leave only once the queue is empty, so stop runs everything queued first.
    if (jobs_.empty()) return;  // stopping, and nothing left to run
    std::function<void()> job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    try {
      job();
    } catch (const std::exception& e) {
      std::cerr << "tolvamer: a page worker's job failed: " << e.what() << "\n";
    } catch (...) {
      std::cerr << "tolvamer: a page worker's job failed\n";
    }
    job = nullptr;  // what the job holds goes before the worker waits again
    lock.lock();
  }
}

}  // namespace tv::web
