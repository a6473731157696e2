// Whether a run may fetch a link, by the robots.txt of the link's host when the site obeys
// it ([fetch] robots = "obey"). Each host's robots.txt is read once per run and kept until
// the run ends; its Crawl-delay goes to the host's pause (platform/http/host_pace.h).
#pragma once

#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "platform/http/robots.h"

namespace tv::toolkit {

struct RobotsVerdict {
  enum class Kind {
    Allowed,     // fetch it
    Disallowed,  // a rule of the host's robots.txt refuses it: leave it alone
    Unreadable,  // the host's robots.txt could not be read for a passing reason: leave it alone
  };
  Kind kind = Kind::Allowed;
  std::string message;  // for Disallowed and Unreadable: what a person reads in the report
};

class RobotsGate {
 public:
  // The verdict for url in the run named run (any text that tells runs apart). Everything is
  // allowed while http::settings().obeyRobots is off, and a link that is no http or https
  // address is the fetch's own business.
  RobotsVerdict check(const std::string& run, const std::string& url);
  // Forgets what the run read (its last line is done).
  void endRun(const std::string& run);
  // How many robots.txt texts are kept (tests).
  size_t kept();

 private:
  struct Read {
    http::RobotsRules rules;
    std::string unreadable;  // why it could not be read; "" when it was
  };
  Read read(const http::RobotsTarget& target);

  std::mutex mutex_;
  std::map<std::pair<std::string, std::string>, Read> reads_;  // (run, robots.txt address)
  std::deque<std::string> runs_;                               // oldest first
};

// The gate of the process: the pages of one run may come to different worker threads.
RobotsGate& processRobotsGate();

}  // namespace tv::toolkit
