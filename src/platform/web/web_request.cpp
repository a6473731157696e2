// The Request, Response and Server page objects of one request of the web host.
#include "platform/web/web_request.h"

#include "platform/pagehost/site_path.h"
#include "platform/web/request_guard.h"
#include "platform/text/strings.h"

namespace tv::web {

namespace {

// Maps a header name to its CGI name: "User-Agent" becomes "HTTP_USER_AGENT".
std::string upperVar(std::string_view header) {
  std::string out = "HTTP_";
  for (char c : header) out += (c == '-') ? '_' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

void parseCookies(std::string_view header, std::map<std::string, std::string>& out) {
  size_t i = 0;
  while (i < header.size()) {
    size_t semi = header.find(';', i);
    if (semi == std::string_view::npos) semi = header.size();
    std::string_view pair = header.substr(i, semi - i);
    // Pieces without "=" are skipped and one pair of surrounding quotes is removed: a="1"; a=2; b
    // leaves only a = 1.
    size_t eq = pair.find('=');
    if (eq != std::string_view::npos) {
      std::string name = text::Trim(pair.substr(0, eq));
      std::string value = text::Trim(pair.substr(eq + 1));
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
      if (!name.empty() && !out.count(name)) out[name] = value;  // the first one is the most specific
    }
    i = semi + 1;
  }
}

}  // namespace

WebRequest::WebRequest(const HttpRequest& r, std::string body) {
  // An empty path is treated as the root, so SCRIPT_NAME, URL and PATH_INFO are never empty.
  path_ = r.path.empty() ? "/" : r.path;
  rawQuery_ = r.query;
  query_ = page::FormData::parse(rawQuery_);
  form_ = page::FormData::parse(body);
  for (const auto& [header, value] : r.headers) {
    std::string name = upperVar(header);
    if (name == "HTTP_COOKIE") parseCookies(value, cookies_);
    // Content-Type and Content-Length are also stored under their bare CGI names, next to the
    // HTTP_ forms.
    if (name == "HTTP_CONTENT_TYPE") vars_["CONTENT_TYPE"] = value;
    if (name == "HTTP_CONTENT_LENGTH") vars_["CONTENT_LENGTH"] = value;
    vars_.emplace(std::move(name), value);
  }
  // Set after the header loop; header-derived names all start with HTTP_, apart from CONTENT_TYPE
  // and CONTENT_LENGTH, so none collides with these.
  vars_["REQUEST_METHOD"] = r.method.empty() ? "GET" : r.method;
  vars_["SCRIPT_NAME"] = path_;
  vars_["URL"] = path_;
  vars_["PATH_INFO"] = path_;
  vars_["QUERY_STRING"] = rawQuery_;
  vars_["REMOTE_ADDR"] = r.remoteAddress;
  vars_["REMOTE_HOST"] = r.remoteAddress;
  vars_["REMOTE_PORT"] = std::to_string(r.remotePort);
  vars_["SERVER_PORT"] = std::to_string(r.localPort);
  vars_["HTTPS"] = "off";
  vars_["SERVER_PROTOCOL"] = "HTTP/" + (r.version.empty() ? std::string("1.1") : r.version);
  // The port is cut from Host only when no "]" follows the last colon, so an IPv6 literal
  // survives: "example.org:8080" gives "example.org", "[::1]:8080" gives "[::1]", and "[::1]"
  // stays as it is.
  std::string host = vars_.count("HTTP_HOST") ? vars_["HTTP_HOST"] : "";
  if (size_t colon = host.rfind(':'); colon != std::string::npos && host.find(']', colon) == std::string::npos)
    host.resize(colon);
  vars_["SERVER_NAME"] = host;
}

std::string WebRequest::ServerVariables(std::string_view name) const {
  // Keys are stored upper-case, so any case of the name finds them; an unknown name gives ""
  // rather than failing.
  auto it = vars_.find(text::UCase(name));
  return it == vars_.end() ? "" : it->second;
}

std::string WebRequest::Cookie(std::string_view name) const {
  // Cookie names, unlike server variables, are matched with their exact case.
  auto it = cookies_.find(std::string(name));
  return it == cookies_.end() ? "" : it->second;
}

bool WebRequest::valuesAreText() const { return isCleanText(query_) && isCleanText(form_); }

std::string WebRequest::pathAndQuery() const { return rawQuery_.empty() ? path_ : path_ + "?" + rawQuery_; }

namespace {

HeaderList headersOf(const page::ResponseHead& head) {
  // Every response is marked no-store; the page's own headers are appended after these two and do
  // not replace them.
  HeaderList h{{"Content-Type", head.contentType}, {"Cache-Control", "no-store"}};
  h.insert(h.end(), head.headers.begin(), head.headers.end());
  return h;
}

}  // namespace

bool WebResponse::sendStreamHead(const page::ResponseHead& head) {
  return exchange_.sendStreamHead(head.status, headersOf(head));
}

bool WebResponse::sendChunk(std::string_view bytes) { return exchange_.sendChunk(bytes); }

void WebResponse::endStream() { exchange_.endStream(); }

bool WebResponse::sendWhole(const page::ResponseHead& head, std::string_view body) {
  exchange_.sendWhole(head.status, headersOf(head), std::string(body));
  // Success is reported as whether the client is still connected once the response is handed over.
  return exchange_.clientConnected();
}

std::string WebServerObject::MapPath(std::string_view path) const {
  return page::mapSitePath(siteRoot_, pagePath_, path);
}

}  // namespace tv::web
