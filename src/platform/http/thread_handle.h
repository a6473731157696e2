// The calling thread's libcurl easy handle, kept between transfers so the next transfer to
// the same site reuses the open connection. Shared by the request object and the streams.
#pragma once

#include <curl/curl.h>

namespace tv::http {

// Sets up libcurl's global state once, before any handle exists.
void initCurlOnce();

// Holds the thread's easy handle for one transfer, with libcurl's defaults (what stays is its
// cache of open connections and resolved names). A transfer started while the thread's handle
// is already held gets a handle of its own. get() is null when no handle could be made.
class HandleLease {
 public:
  HandleLease();
  ~HandleLease();
  HandleLease(const HandleLease&) = delete;
  HandleLease& operator=(const HandleLease&) = delete;
  CURL* get() const { return handle_; }

 private:
  bool shared_ = false;
  CURL* handle_ = nullptr;
};

}  // namespace tv::http
