// Checks of a request before a host page runs, and the headers of every answer.
#include "platform/web/request_guard.h"

#include "platform/text/strings.h"

namespace tv::web {

namespace {

// Blanks as the admin dispatcher trims them.
std::string actionOf(const page::FormData& query) {
  std::string a = text::LCase(query.get("action"));
  size_t b = a.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return "";
  return a.substr(b, a.find_last_not_of(" \t\r\n") - b + 1);
}

}  // namespace

bool isPageView(std::string_view method, std::string_view rawQuery, const std::vector<std::string>& viewActions) {
  if (method != "GET" && method != "HEAD") return false;
  const std::string action = actionOf(page::FormData::parse(rawQuery));
  for (const std::string& v : viewActions)
    if (action == v) return true;
  return false;
}

std::string pageViewQuery(std::string_view rawQuery, const std::vector<std::string>& viewActions) {
  if (isPageView("GET", rawQuery, viewActions)) return std::string(rawQuery);
  std::string channel = page::FormData::parse(rawQuery).get("ChannelID");
  if (channel.empty() || channel.size() > 9 || channel.find_first_not_of("0123456789") != std::string::npos) return "";
  return "ChannelID=" + channel;
}

bool isCleanText(const page::FormData& fields) {
  for (const auto& [key, value] : fields.fields())
    for (const std::string* s : {&key, &value})
      if (s->find('\0') != std::string::npos || !text::isValidUtf8(*s)) return false;
  return true;
}

const std::vector<std::pair<std::string, std::string>>& securityHeaders() {
  // The run pages drive themselves with inline scripts and setTimeout texts, and the pages'
  // buttons with inline handlers, so inline script stays allowed; what a remote page could
  // still bring is kept out by cleaning it, and this policy forbids the rest: scripts,
  // plugins and frames from elsewhere, another base address, forms posting elsewhere, and
  // being framed. Pictures may come from anywhere: the demo shows the remote article's.
  static const std::vector<std::pair<std::string, std::string>> headers{
      {"X-Content-Type-Options", "nosniff"},
      {"X-Frame-Options", "DENY"},
      {"Referrer-Policy", "same-origin"},
      {"Content-Security-Policy",
       "default-src 'self'; script-src 'self' 'unsafe-inline' 'unsafe-eval'; style-src 'self' 'unsafe-inline'; "
       "img-src 'self' data: http: https:; object-src 'none'; frame-src 'none'; base-uri 'none'; "
       "form-action 'self'; frame-ancestors 'none'"},
  };
  return headers;
}

}  // namespace tv::web
