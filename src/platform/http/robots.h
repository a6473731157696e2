// What a remote site's robots.txt allows us: its groups read for our agent token, each link
// judged by the longest matching Allow or Disallow path (with "*" and "$"), and the
// Crawl-delay it asks of us.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tv::http {

// The token our user agent starts with, matched against the User-agent lines of robots.txt.
inline constexpr std::string_view kRobotsAgentToken = "tolvamer";

class RobotsRules {
 public:
  // Nothing is disallowed (no robots.txt, or one that says nothing to us).
  RobotsRules() = default;
  // Every link is disallowed (a robots.txt that could not be read for a passing reason).
  static RobotsRules disallowAll();
  // The rules of a robots.txt text for agent: the groups naming agent (letter case ignored)
  // when there are any, else those of "*". Lines that make no sense are passed over.
  static RobotsRules parse(std::string_view text, std::string_view agent = kRobotsAgentToken);

  // Whether the path and query of a link ("/a/b.html?x=1"; "" counts as "/") may be fetched:
  // the longest matching rule decides, Allow over Disallow when both are as long; no matching
  // rule allows. /robots.txt itself is always allowed.
  bool allowed(std::string_view pathAndQuery) const;
  // The rule that refuses the path ("Disallow: /private/"), "" when it is allowed.
  std::string refusingRule(std::string_view pathAndQuery) const;
  // The Crawl-delay of our group in milliseconds, when it gives a usable one.
  std::optional<long> crawlDelayMs() const { return crawlDelayMs_; }

 private:
  struct Rule {
    bool allow = false;
    std::string pattern;  // percent-encoding normalised
  };
  const Rule* decidingRule(std::string_view pathAndQuery) const;

  std::vector<Rule> rules_;
  bool disallowAll_ = false;
  std::optional<long> crawlDelayMs_;
};

// Where the robots.txt that speaks for a link is, and what of the link it judges.
struct RobotsTarget {
  std::string robotsUrl;     // "http://example.org:8080/robots.txt"
  std::string pathAndQuery;  // "/a/b.html?x=1", as the link spells it
  std::string host;          // hostKey of the link
};
// nullopt for a link that is no http or https address.
std::optional<RobotsTarget> robotsTarget(std::string_view url);

// The longest Crawl-delay honoured: a larger one is cut to it, so a run still moves.
inline constexpr long kLongestCrawlDelayMs = 120000;
// The most of a robots.txt that is read; the rest is passed over.
inline constexpr size_t kRobotsMostBytes = 512 * 1024;

}  // namespace tv::http
