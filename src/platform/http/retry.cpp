// The retry policy of remote fetches (retry.h).
#include "platform/http/retry.h"

#include <algorithm>
#include <chrono>
#include <random>
#include <string>
#include <thread>

namespace tv::http {

// Status 429 and the whole 500 to 599 range count; 0, meaning no answer arrived, does not.
bool retryableStatus(long status) { return status == 429 || (status >= 500 && status <= 599); }

// Any code not listed here, CURLE_OK included, gives false.
bool transientError(CURLcode code) {
  switch (code) {
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_SSL_CONNECT_ERROR:
      return true;
    default:
      return false;
  }
}

std::optional<long> retryAfterMs(std::string_view value, std::time_t now) {
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  if (value.empty()) return std::nullopt;
  // Only plain digits take this path, so "120" gives 120000 ms; a sign or a fraction falls through
  // to the date parse.
  if (value.find_first_not_of("0123456789") == std::string_view::npos) {
    // A day is far beyond any cap; longer numbers would only overflow.
    if (value.size() > 6) return 86400L * 1000;
    // With at most six digits the product stays below 10^9, which fits even a 32-bit long.
    return std::stol(std::string(value)) * 1000;
  }
  std::time_t when = curl_getdate(std::string(value).c_str(), nullptr);
  // curl_getdate gives -1 for text it cannot read as a date.
  if (when == -1) return std::nullopt;
  if (when <= now) return 0;
  return static_cast<long>(std::min<std::time_t>(when - now, 86400)) * 1000;
}

long retryPauseMs(long baseMs, long maxMs, int retry, std::optional<long> serverAskedMs, double jitter) {
  maxMs = std::max(0L, maxMs);
  long grown = std::max(0L, baseMs);
  // Doubling stops once grown reaches maxMs, so it cannot overflow: base 1000 and retry 3 give
  // 4000.
  for (int i = 1; i < retry && grown < maxMs; ++i) grown *= 2;
  grown = std::min(grown, maxMs);
  jitter = std::clamp(jitter, 0.0, 1.0);
  // Jitter 0 gives half and 1 gives all: grown 4000 with jitter 0.5 gives 2000 + 1000 = 3000.
  long pause = grown / 2 + static_cast<long>(static_cast<double>(grown - grown / 2) * jitter);
  if (serverAskedMs) pause = std::max(pause, std::min(*serverAskedMs, maxMs));
  return pause;
}

bool Retrier::again(std::optional<long> serverAskedMs) {
  // tries_ already counts the failed try, so with retries 2 the third failure ends here.
  if (lastTry()) return false;
  // Each thread seeds its own generator once, so concurrent fetches share no generator state.
  thread_local std::mt19937 random{std::random_device{}()};
  double jitter = std::uniform_real_distribution<double>(0.0, 1.0)(random);
  // tries_ doubles as the retry number: after the first try it is 1, giving a pause near
  // backoffBaseMs.
  long pause = retryPauseMs(limits_.backoffBaseMs, limits_.backoffMaxMs, tries_, serverAskedMs, jitter);
  if (pause > 0) std::this_thread::sleep_for(std::chrono::milliseconds(pause));
  pausedMs_ += pause;
  return true;
}

}  // namespace tv::http
