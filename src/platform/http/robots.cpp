// Reading robots.txt (robots.h).
#include "platform/http/robots.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>

#include <curl/curl.h>

#include "platform/http/host_slots.h"

namespace tv::http {

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = lower(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

// One spelling for the same link: an escaped unreserved character is written plainly, other
// escapes in upper case, and bytes a link cannot hold as they are (non-ASCII, spaces,
// controls) escaped. Both the rules and the links are compared in this form.
std::string normalised(std::string_view s) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c == '%' && i + 2 < s.size() && hexValue(s[i + 1]) >= 0 && hexValue(s[i + 2]) >= 0) {
      const auto decoded = static_cast<unsigned char>(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2]));
      if (unreserved(decoded)) {
        out += static_cast<char>(decoded);
      } else {
        out += '%';
        out += hex[decoded >> 4];
        out += hex[decoded & 15];
      }
      i += 2;
    } else if (c <= 0x20 || c >= 0x7f) {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// Whether pattern matches the start of path: "*" stands for any run of characters and a
// final "$" anchors at the path's end.
bool matches(std::string_view pattern, std::string_view path) {
  bool anchored = !pattern.empty() && pattern.back() == '$';
  if (anchored) pattern.remove_suffix(1);
  size_t p = 0, s = 0;
  size_t starP = std::string_view::npos, starS = 0;
  while (s < path.size() || p < pattern.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starS = s;
      continue;
    }
    if (p == pattern.size()) {
      if (!anchored) return true;  // the rest of the path is free
    } else if (s < path.size() && pattern[p] == path[s]) {
      ++p;
      ++s;
      continue;
    }
    // A mismatch (or an anchored pattern with path left over): let the last "*" take one more.
    if (starP == std::string_view::npos || starS >= path.size()) return false;
    p = starP + 1;
    s = ++starS;
  }
  return true;
}

// The agent a User-agent line names: its product token, up to a "/" or a space.
std::string_view productToken(std::string_view value) {
  const size_t end = value.find_first_of("/ \t");
  return end == std::string_view::npos ? value : value.substr(0, end);
}

// A Crawl-delay value in milliseconds: seconds, possibly with a fraction; nullopt when it is
// no such number.
std::optional<long> delayMs(std::string_view value) {
  if (value.empty() || value.size() > 32) return std::nullopt;
  for (char c : value)
    if (!(c >= '0' && c <= '9') && c != '.') return std::nullopt;
  const std::string text(value);
  char* end = nullptr;
  const double seconds = std::strtod(text.c_str(), &end);
  if (end != text.c_str() + text.size() || !std::isfinite(seconds) || seconds < 0) return std::nullopt;
  return static_cast<long>(std::min(seconds * 1000.0, static_cast<double>(kLongestCrawlDelayMs)));
}

}  // namespace

RobotsRules RobotsRules::disallowAll() {
  RobotsRules r;
  r.disallowAll_ = true;
  return r;
}

RobotsRules RobotsRules::parse(std::string_view text, std::string_view agent) {
  if (text.size() > kRobotsMostBytes) text = text.substr(0, kRobotsMostBytes);
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);

  struct Group {
    std::vector<Rule> rules;
    std::optional<long> delay;
  } mine, anyone;
  bool mineNamed = false;
  bool forMe = false, forAnyone = false;  // the group being read
  bool inRules = false;                   // the group being read has had a rule line

  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find_first_of("\r\n", at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    at = end + 1;
    if (const size_t hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;  // not a line of the format
    const std::string_view key = trim(line.substr(0, colon));
    const std::string_view value = trim(line.substr(colon + 1));

    if (equalsNoCase(key, "user-agent") || equalsNoCase(key, "useragent") || equalsNoCase(key, "user agent")) {
      if (inRules) {  // a User-agent after rules opens the next group
        forMe = forAnyone = inRules = false;
      }
      const std::string_view token = productToken(value);
      if (token == "*") {
        forAnyone = true;
      } else if (!token.empty() && equalsNoCase(token, agent)) {
        forMe = mineNamed = true;
      }
      continue;
    }
    const bool allow = equalsNoCase(key, "allow");
    const bool disallow = equalsNoCase(key, "disallow");
    const bool delay = equalsNoCase(key, "crawl-delay") || equalsNoCase(key, "crawldelay");
    if (!allow && !disallow && !delay) continue;  // Sitemap and others: no part of a group
    inRules = true;
    if (!forMe && !forAnyone) continue;  // another agent's group, or a rule before any group
    if (delay) {
      const auto ms = delayMs(value);
      if (!ms) continue;
      if (forMe && !mine.delay) mine.delay = ms;
      if (forAnyone && !anyone.delay) anyone.delay = ms;
      continue;
    }
    // An empty path says nothing; a path must start at the root (or with a wildcard).
    if (value.empty() || (value.front() != '/' && value.front() != '*')) continue;
    const Rule rule{allow, normalised(value)};
    if (forMe) mine.rules.push_back(rule);
    if (forAnyone) anyone.rules.push_back(rule);
  }

  Group& chosen = mineNamed ? mine : anyone;
  RobotsRules r;
  r.rules_ = std::move(chosen.rules);
  r.crawlDelayMs_ = chosen.delay;
  return r;
}

const RobotsRules::Rule* RobotsRules::decidingRule(std::string_view pathAndQuery) const {
  const std::string path = normalised(pathAndQuery.empty() ? std::string_view("/") : pathAndQuery);
  const Rule* best = nullptr;
  for (const Rule& rule : rules_) {
    if (!matches(rule.pattern, path)) continue;
    if (!best || rule.pattern.size() > best->pattern.size() ||
        (rule.pattern.size() == best->pattern.size() && rule.allow && !best->allow))
      best = &rule;
  }
  return best;
}

bool RobotsRules::allowed(std::string_view pathAndQuery) const { return refusingRule(pathAndQuery).empty(); }

std::string RobotsRules::refusingRule(std::string_view pathAndQuery) const {
  const std::string_view path = pathAndQuery.substr(0, pathAndQuery.find('#'));
  if (path == "/robots.txt") return "";
  if (disallowAll_) return "Disallow: /";
  const Rule* rule = decidingRule(path);
  if (!rule || rule->allow) return "";
  return "Disallow: " + rule->pattern;
}

std::optional<RobotsTarget> robotsTarget(std::string_view url) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), &curl_url_cleanup);
  if (!u) return std::nullopt;
  const std::string text(url);
  if (curl_url_set(u.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME | CURLU_ALLOW_SPACE) != CURLUE_OK)
    return std::nullopt;
  auto part = [&](CURLUPart which, unsigned flags) {
    char* value = nullptr;
    std::string out;
    if (curl_url_get(u.get(), which, &value, flags) == CURLUE_OK && value) out = value;
    curl_free(value);
    return out;
  };
  std::string scheme = part(CURLUPART_SCHEME, 0);
  for (char& c : scheme) c = lower(c);
  if (scheme != "http" && scheme != "https") return std::nullopt;
  const std::string host = part(CURLUPART_HOST, 0);
  if (host.empty()) return std::nullopt;
  const std::string port = part(CURLUPART_PORT, 0);  // only when the link names one
  RobotsTarget t;
  t.robotsUrl = scheme + "://" + host + (port.empty() ? "" : ":" + port) + "/robots.txt";
  t.pathAndQuery = part(CURLUPART_PATH, 0);
  if (t.pathAndQuery.empty()) t.pathAndQuery = "/";
  if (const std::string query = part(CURLUPART_QUERY, 0); !query.empty()) t.pathAndQuery += "?" + query;
  t.host = hostKey(url);
  return t;
}

}  // namespace tv::http
