// The robots.txt check of a run's links (robots_gate.h).
#include "toolkit/robots_gate.h"

#include <algorithm>

#include "platform/http/host_pace.h"
#include "platform/http/http.h"

namespace tv::toolkit {

namespace {

// Runs whose robots.txt texts are kept at once; a run the browser left without ending it
// is forgotten once this many newer ones started.
constexpr size_t kRunsKept = 64;
// A robots.txt that takes longer than this is not worth waiting for.
constexpr long kRobotsTimeoutMs = 20000;

}  // namespace

RobotsGate::Read RobotsGate::read(const http::RobotsTarget& target) {
  http::Request request;
  request.url = target.robotsUrl;
  request.timeoutMs = kRobotsTimeoutMs;
  const http::Response r = http::send(request);
  Read out;
  if (r.completed && r.status >= 200 && r.status < 300) {
    out.rules = http::RobotsRules::parse(r.body);
  } else if (r.completed && r.status >= 300 && r.status < 500 && r.status != 429) {
    // No robots.txt (404, 410, also 401 and 403): the site set no rules for crawlers, so
    // every link may be fetched. A redirect left over after the redirect limit counts so too.
  } else {
    // 429, 5xx, or no answer: the site may well have rules we cannot see. As the common
    // crawlers do, nothing of the host is fetched until its robots.txt can be read again
    // (here: in the next run).
    out.rules = http::RobotsRules::disallowAll();
    out.unreadable = r.completed ? "status " + std::to_string(r.status) : r.error;
  }
  if (const auto delay = out.rules.crawlDelayMs()) http::processHostPace().setCrawlDelay(target.host, *delay);
  return out;
}

RobotsVerdict RobotsGate::check(const std::string& run, const std::string& url) {
  RobotsVerdict v;
  if (!http::settings().obeyRobots) return v;
  const auto target = http::robotsTarget(url);
  if (!target) return v;
  const auto key = std::make_pair(run, target->robotsUrl);
  std::optional<Read> known;
  {
    std::lock_guard lock(mutex_);
    if (auto it = reads_.find(key); it != reads_.end()) known = it->second;
  }
  if (!known) {
    // Read outside the lock: another run's pages go on meanwhile. Two pages of one run never
    // ask at the same time (a run requests its lines one after another).
    known = read(*target);
    std::lock_guard lock(mutex_);
    if (std::find(runs_.begin(), runs_.end(), run) == runs_.end()) {
      runs_.push_back(run);
      while (runs_.size() > kRunsKept) {
        const std::string oldest = runs_.front();
        runs_.pop_front();
        std::erase_if(reads_, [&](const auto& e) { return e.first.first == oldest; });
      }
    }
    reads_.emplace(key, *known);
  }
  if (!known->unreadable.empty()) {
    v.kind = RobotsVerdict::Kind::Unreadable;
    v.message = url + " was not fetched: " + target->robotsUrl + " could not be read (" + known->unreadable +
                "), and until it can, no link of that host is";
    return v;
  }
  const std::string rule = known->rules.refusingRule(target->pathAndQuery);
  if (rule.empty()) return v;
  v.kind = RobotsVerdict::Kind::Disallowed;
  v.message = url + " is disallowed by " + target->robotsUrl + " (" + rule + "), so it was not fetched";
  return v;
}

void RobotsGate::endRun(const std::string& run) {
  std::lock_guard lock(mutex_);
  std::erase_if(reads_, [&](const auto& e) { return e.first.first == run; });
  std::erase(runs_, run);
}

size_t RobotsGate::kept() {
  std::lock_guard lock(mutex_);
  return reads_.size();
}

RobotsGate& processRobotsGate() {
  static RobotsGate gate;
  return gate;
}

}  // namespace tv::toolkit
