// The retry policy: which failures pass, what Retry-After asks for, how the pause grows.
#include "platform/http/retry.h"

#include <gtest/gtest.h>

namespace tv::http {
namespace {

TEST(Retry, OnlyLaterAnswersAndPassingErrorsAreRetried) {
  // 429 and statuses 500 through 599 pass. 408, 600 and all other 4xx do not.
  for (long status : {429L, 500L, 502L, 503L, 504L, 599L}) EXPECT_TRUE(retryableStatus(status)) << status;
  for (long status : {0L, 200L, 301L, 400L, 403L, 404L, 408L, 410L, 600L}) EXPECT_FALSE(retryableStatus(status)) << status;
  // Connection, timeout, empty-reply, receive and partial-file errors are transient. Resolution,
  // protocol, redirect, write, size, callback-abort and malformed-URL errors are not.
  for (CURLcode c : {CURLE_COULDNT_CONNECT, CURLE_OPERATION_TIMEDOUT, CURLE_GOT_NOTHING, CURLE_RECV_ERROR,
                     CURLE_PARTIAL_FILE})
    EXPECT_TRUE(transientError(c)) << c;
  for (CURLcode c : {CURLE_OK, CURLE_COULDNT_RESOLVE_HOST, CURLE_UNSUPPORTED_PROTOCOL, CURLE_TOO_MANY_REDIRECTS,
                     CURLE_WRITE_ERROR, CURLE_FILESIZE_EXCEEDED, CURLE_ABORTED_BY_CALLBACK, CURLE_URL_MALFORMAT})
    EXPECT_FALSE(transientError(c)) << c;
}

TEST(Retry, RetryAfterIsReadAsSecondsOrDate) {
  const std::time_t now = 1700000000;  // Tue, 14 Nov 2023 22:13:20 GMT
  struct Row {
    const char* name;
    const char* value;
    std::optional<long> ms;
  } rows[] = {
      {"seconds", "3", 3000},
      {"zero", "0", 0},
      {"spaces around", "  7 ", 7000},
      {"date ahead", "Tue, 14 Nov 2023 22:13:30 GMT", 10000},
      {"date past", "Tue, 14 Nov 2023 22:00:00 GMT", 0},
      {"absurdly many seconds", "99999999999999999999", 86400000},
      {"empty", "", std::nullopt},
      {"negative", "-5", std::nullopt},
      {"fraction", "1.5", std::nullopt},
      {"words", "soon", std::nullopt},
  };
  // The value may be whole seconds, with spaces around allowed, or an HTTP date measured from now.
  // A date ten seconds ahead gives 10000, and a past date gives 0. Seconds are capped at 86400000
  // ms, one day. Empty, negative, fractional or wordy values give nullopt.
  for (const auto& r : rows) EXPECT_EQ(retryAfterMs(r.value, now), r.ms) << r.name;
}

TEST(Retry, PauseDoublesWithJitterUpToTheCapAndHonoursTheServer) {
  struct Row {
    const char* name;
    long base, max;
    int retry;
    std::optional<long> asked;
    double jitter;
    long pause;
  } rows[] = {
      {"first, least jitter", 1000, 30000, 1, {}, 0.0, 500},
      {"first, most jitter", 1000, 30000, 1, {}, 1.0, 1000},
      {"second doubles", 1000, 30000, 2, {}, 1.0, 2000},
      {"third doubles again", 1000, 30000, 3, {}, 0.5, 3000},
      {"capped", 1000, 30000, 10, {}, 1.0, 30000},
      {"capped, least jitter", 1000, 30000, 40, {}, 0.0, 15000},
      {"server asks longer", 1000, 30000, 1, 5000, 0.0, 5000},
      {"server asks shorter", 1000, 30000, 2, 10, 1.0, 2000},
      {"server asks beyond the cap", 1000, 30000, 1, 3600000, 0.0, 30000},
      {"no pause configured", 0, 0, 2, 4000, 1.0, 0},
  };
  // The rows fit pause = min(base × 2^(retry-1), max) × (0.5 + jitter/2). For example, the third
  // retry at jitter 0.5 gives 4000 × 0.75 = 3000. A server request longer than that pause wins, up
  // to max, and a cap of 0 keeps the pause at 0 whatever the server asks.
  for (const auto& r : rows) EXPECT_EQ(retryPauseMs(r.base, r.max, r.retry, r.asked, r.jitter), r.pause) << r.name;
}

TEST(Retry, RetrierCountsTheConfiguredTries) {
  Settings s;
  s.retries = 2;
  s.backoffBaseMs = 0;
  s.backoffMaxMs = 0;
  // With zero backoff the loop runs without pausing. Passing nullopt to again means no
  // server-requested pause.
  Retrier r(s);
  int made = 0;
  do {
    r.startTry();
    ++made;
  } while (r.again(std::nullopt));
  // Two retries mean three tries: again refuses after the third startTry. With retries 0 the very
  // first try is already the last.
  EXPECT_EQ(made, 3);
  EXPECT_EQ(r.tries(), 3);
  s.retries = 0;
  Retrier none(s);
  none.startTry();
  EXPECT_TRUE(none.lastTry());
  EXPECT_FALSE(none.again(std::nullopt));
}

}  // namespace
}  // namespace tv::http
