// The pause a run keeps between two requests to one remote host. It starts as the item's own
// setting and is raised by the host's robots.txt Crawl-delay; it grows while the host answers
// slowly or refuses with 429 or 503 and relaxes back as the host answers promptly again.
//   processHostPace().answered(hostKey(url), status, answerMs, retryAfterMs);
//   int pause = processHostPace().pauseMs(hostKey(url), item.setInterval);
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace tv::http {

// How the pause follows a host.
struct PaceLimits {
  long slowAnswerMs = 5000;        // an answer that starts later than this is slow
  long firstStepMs = 2000;         // the least extra pause a 429 or 503 brings
  long longestMs = 120000;         // the extra pause never grows past this
  long promptFloorMs = 250;        // a halved extra pause below this is gone
  long forgetAfterMs = 15 * 60000; // a host not heard from this long starts afresh
};

class HostPace {
 public:
  // Milliseconds on a steady clock; tests hand in their own.
  using Clock = std::function<long long()>;
  explicit HostPace(PaceLimits limits = {}, Clock now = {});

  // A request to host ended: status (0 when no answer came), the time until its answer
  // started (or until it gave up), and the wait a Retry-After asked for. A 429 or 503 doubles
  // the extra pause (at least firstStepMs, at least what the server asked); a slow answer or
  // none makes it at least as long as the host took; a prompt answer halves it.
  void answered(const std::string& host, long status, long answerMs, std::optional<long> retryAfterMs = {});
  // The host's robots.txt asks for this pause between requests (0 takes the request back).
  void setCrawlDelay(const std::string& host, long ms);
  // The pause before the next request to host when the item asks for itemPauseMs: the
  // longest of that, the Crawl-delay and the extra pause.
  long pauseMs(const std::string& host, long itemPauseMs);
  // The extra pause of host alone.
  long extraMs(const std::string& host);

 private:
  struct Host {
    long extraMs = 0;
    long crawlDelayMs = 0;
    long long lastHeard = 0;
  };
  Host& entry(const std::string& host, long long now);

  PaceLimits limits_;
  Clock now_;
  std::mutex mutex_;
  std::map<std::string, Host, std::less<>> hosts_;
};

// The one every transfer of the process reports to.
HostPace& processHostPace();

}  // namespace tv::http
