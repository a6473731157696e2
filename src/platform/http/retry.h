// When a remote fetch is tried again and how long it waits first: a failure for a passing
// reason (no connection, a timeout, a cut transfer, status 429 or 5xx) gets Settings::retries
// more tries after a pause that doubles from backoffBaseMs with jitter, capped at
// backoffMaxMs; a server's Retry-After lengthens the pause, up to the same cap.
#pragma once

#include <curl/curl.h>

#include <ctime>
#include <optional>
#include <string_view>

#include "platform/http/http.h"

namespace tv::http {

// True for the answers that mean "later": 429 and every 5xx.
bool retryableStatus(long status);
// True for the transfer errors that may pass: no connection, a timeout, a connection cut or
// answered with nothing. Not for an unknown name, a refused redirect, the size cap or an abort.
bool transientError(CURLcode code);
// The wait a Retry-After header asks for, in milliseconds: whole seconds or an HTTP date
// (a date already past is 0); nullopt when the value is neither.
std::optional<long> retryAfterMs(std::string_view value, std::time_t now);
// The pause before retry number `retry` (1 for the first): base·2^(retry-1) capped at maxMs,
// of which jitter (0 to 1) picks between half and all; never less than serverAskedMs, which
// is itself capped at maxMs.
long retryPauseMs(long baseMs, long maxMs, int retry, std::optional<long> serverAskedMs, double jitter);

// Counts the tries of one fetch and waits between them.
class Retrier {
 public:
  explicit Retrier(const Settings& limits) : limits_(limits) {}
  // True when no retry may follow the try about to be made (or just made).
  bool lastTry() const { return tries_ > limits_.retries; }
  // Call before each try.
  void startTry() { ++tries_; }
  // After a try that failed for a passing reason: false when the tries are used up; else
  // sleeps the pause (serverAskedMs from Retry-After) and returns true.
  bool again(std::optional<long> serverAskedMs);
  int tries() const { return tries_; }
  long pausedMs() const { return pausedMs_; }

 private:
  Settings limits_;
  int tries_ = 0;
  long pausedMs_ = 0;
};

}  // namespace tv::http
