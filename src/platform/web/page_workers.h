// The threads host pages run on: each has a full-size stack (pages fetch, parse, query and
// unpack archives, and the libraries underneath keep large buffers on the stack), and each
// lives as long as the pool, so what pages keep per thread (the page context, database
// handles, caches) stays with one thread across the requests it serves. Threads are made
// as work arrives, up to the limit, and are never made for a request still being read.
//   PageWorkers workers(256, 1024);
//   if (!workers.submit([request] { serve(request); })) refuseAsBusy(request);
//   ...
//   workers.stop();   // runs what is queued, then joins
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include <pthread.h>

namespace tv::web {

// The stack of a page worker.
inline constexpr size_t kPageStackBytes = size_t{8} << 20;

class PageWorkers {
 public:
  // threads: most workers at once (at least 1); queued: most jobs waiting for a worker.
  PageWorkers(int threads, size_t queued);
  // Stops, as stop() does.
  ~PageWorkers();
  PageWorkers(const PageWorkers&) = delete;
  PageWorkers& operator=(const PageWorkers&) = delete;

  // Hands job to an idle worker, or a new one while under the limit, or queues it. False
  // (the job dropped) when the queue is full, a thread cannot be made and none runs, or
  // the pool is stopping. A job must catch what it throws: an escaping exception is logged
  // to standard error and dropped.
  bool submit(std::function<void()> job);
  // Runs the jobs already queued, then ends and joins every worker. Later submits fail.
  // Safe to call twice.
  void stop();

  // Workers made so far.
  int threads() const;
  // Jobs waiting for a worker now.
  size_t queued() const;

 private:
  static void* main(void* self);
  void loop();
  bool spawn();  // with mutex_ held

  const int maxThreads_;
  const size_t maxQueued_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  std::vector<pthread_t> threads_;
  int idle_ = 0;
  bool stopping_ = false;
};

}  // namespace tv::web
