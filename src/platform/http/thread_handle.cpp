// The per-thread easy handle behind HandleLease.
#include "platform/http/thread_handle.h"

#include <mutex>

namespace tv::http {

namespace {

struct ThreadHandle {
  ~ThreadHandle() {
    if (handle) curl_easy_cleanup(handle);
  }
  CURL* handle = nullptr;
  bool busy = false;
};

ThreadHandle& mine() {
  thread_local ThreadHandle t;
  return t;
}

}  // namespace

void initCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

HandleLease::HandleLease() {
  initCurlOnce();
  ThreadHandle& t = mine();
  if (!t.busy) {
    if (!t.handle) t.handle = curl_easy_init();
    if (t.handle) {
      t.busy = true;
      shared_ = true;
      handle_ = t.handle;
      return;
    }
  }
  handle_ = curl_easy_init();
}

HandleLease::~HandleLease() {
  if (shared_) {
    // Back to the defaults at once: nothing of this transfer (its error buffer, header list,
    // callback data, all gone with it) stays pointed to by the handle.
    curl_easy_reset(handle_);
    mine().busy = false;
  } else if (handle_) {
    curl_easy_cleanup(handle_);
  }
}

}  // namespace tv::http
