// The adaptive pause per remote host (host_pace.h).
#include "platform/http/host_pace.h"

#include <algorithm>
#include <chrono>

namespace tv::http {

namespace {

long long steadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

// An empty clock falls back to the steady clock.
HostPace::HostPace(PaceLimits limits, Clock now) : limits_(limits), now_(now ? std::move(now) : Clock(&steadyMs)) {}

// Only this path, which records a report, purges stale hosts; the read-only queries check
// staleness themselves instead.
HostPace::Host& HostPace::entry(const std::string& host, long long now) {
  // Hosts long silent are dropped as others are touched, so the table stays small.
  for (auto it = hosts_.begin(); it != hosts_.end();) {
    if (now - it->second.lastHeard > limits_.forgetAfterMs)
      it = hosts_.erase(it);
    else
      ++it;
  }
  Host& h = hosts_[host];
  h.lastHeard = now;
  return h;
}

void HostPace::answered(const std::string& host, long status, long answerMs, std::optional<long> retryAfterMs) {
  if (host.empty()) return;
  std::lock_guard lock(mutex_);
  Host& h = entry(host, now_());
  // For example, starting from 0 with no Retry-After, the extra pause is 2000, then 4000 and 8000,
  // up to longestMs.
  if (status == 429 || status == 503) {
    long grown = std::max({limits_.firstStepMs, h.extraMs * 2, retryAfterMs.value_or(0)});
    h.extraMs = std::min(grown, limits_.longestMs);
  } else if (answerMs > limits_.slowAnswerMs) {
    // A slow answer, or a long wait without one (status 0), never shortens the extra pause.
    h.extraMs = std::min(std::max(h.extraMs, answerMs), limits_.longestMs);
  } else if (status != 0) {
    // A prompt answer halves the pause, so 2000 becomes 1000, 500, 250, then 125, which is below
    // promptFloorMs and becomes 0. A prompt status 0 leaves the pause unchanged.
    h.extraMs /= 2;
    if (h.extraMs < limits_.promptFloorMs) h.extraMs = 0;
  }
}

void HostPace::setCrawlDelay(const std::string& host, long ms) {
  if (host.empty()) return;
  std::lock_guard lock(mutex_);
  entry(host, now_()).crawlDelayMs = std::max(0L, ms);
}

long HostPace::pauseMs(const std::string& host, long itemPauseMs) {
  std::lock_guard lock(mutex_);
  const long long now = now_();
  auto it = hosts_.find(host);
  // Unknown or stale hosts get just the item's own pause.
  if (it == hosts_.end() || now - it->second.lastHeard > limits_.forgetAfterMs) return itemPauseMs;
  return std::max({itemPauseMs, it->second.crawlDelayMs, it->second.extraMs});
}

long HostPace::extraMs(const std::string& host) {
  std::lock_guard lock(mutex_);
  auto it = hosts_.find(host);
  if (it == hosts_.end() || now_() - it->second.lastHeard > limits_.forgetAfterMs) return 0;
  return it->second.extraMs;
}

HostPace& processHostPace() {
  static HostPace pace;
  return pace;
}

}  // namespace tv::http
