// The Request, Response and Server page objects of one civetweb request.
#include "platform/web/web_request.h"

#include <civetweb.h>

#include "platform/pagehost/site_path.h"
#include "platform/web/request_guard.h"
#include "platform/text/strings.h"

namespace tv::web {

namespace {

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

WebRequest::WebRequest(mg_connection* conn, std::string body) {
  const mg_request_info* ri = mg_get_request_info(conn);
  path_ = ri->local_uri ? ri->local_uri : "/";
  rawQuery_ = ri->query_string ? ri->query_string : "";
  query_ = page::FormData::parse(rawQuery_);
  form_ = page::FormData::parse(body);
  for (int i = 0; i < ri->num_headers; ++i) {
    std::string name = upperVar(ri->http_headers[i].name);
    std::string value = ri->http_headers[i].value ? ri->http_headers[i].value : "";
    if (name == "HTTP_COOKIE") parseCookies(value, cookies_);
    if (name == "HTTP_CONTENT_TYPE") vars_["CONTENT_TYPE"] = value;
    if (name == "HTTP_CONTENT_LENGTH") vars_["CONTENT_LENGTH"] = value;
    vars_.emplace(std::move(name), std::move(value));
  }
  vars_["REQUEST_METHOD"] = ri->request_method ? ri->request_method : "GET";
  vars_["SCRIPT_NAME"] = path_;
  vars_["URL"] = path_;
  vars_["PATH_INFO"] = path_;
  vars_["QUERY_STRING"] = rawQuery_;
  vars_["REMOTE_ADDR"] = ri->remote_addr;
  vars_["REMOTE_HOST"] = ri->remote_addr;
  vars_["REMOTE_PORT"] = std::to_string(ri->remote_port);
  vars_["SERVER_PORT"] = std::to_string(ri->server_port);
  vars_["HTTPS"] = ri->is_ssl ? "on" : "off";
  vars_["SERVER_PROTOCOL"] = std::string("HTTP/") + (ri->http_version ? ri->http_version : "1.1");
  std::string host = vars_.count("HTTP_HOST") ? vars_["HTTP_HOST"] : "";
  if (size_t colon = host.rfind(':'); colon != std::string::npos && host.find(']', colon) == std::string::npos)
    host.resize(colon);
  vars_["SERVER_NAME"] = host;
}

std::string WebRequest::ServerVariables(std::string_view name) const {
  auto it = vars_.find(text::UCase(name));
  return it == vars_.end() ? "" : it->second;
}

std::string WebRequest::Cookie(std::string_view name) const {
  auto it = cookies_.find(std::string(name));
  return it == cookies_.end() ? "" : it->second;
}

bool WebRequest::valuesAreText() const { return isCleanText(query_) && isCleanText(form_); }

std::string WebRequest::pathAndQuery() const { return rawQuery_.empty() ? path_ : path_ + "?" + rawQuery_; }

bool WebResponse::sendHead(const page::ResponseHead& head, long long contentLength) {
  if (mg_response_header_start(conn_, head.status) != 0) return false;
  mg_response_header_add(conn_, "Content-Type", head.contentType.c_str(), -1);
  if (contentLength >= 0) {
    std::string len = std::to_string(contentLength);
    mg_response_header_add(conn_, "Content-Length", len.c_str(), -1);
  } else {
    mg_response_header_add(conn_, "Transfer-Encoding", "chunked", -1);
  }
  mg_response_header_add(conn_, "Cache-Control", "no-store", -1);
  for (const auto& [name, value] : securityHeaders()) mg_response_header_add(conn_, name.c_str(), value.c_str(), -1);
  for (const auto& [name, value] : head.headers) mg_response_header_add(conn_, name.c_str(), value.c_str(), -1);
  return mg_response_header_send(conn_) == 0;
}

bool WebResponse::sendStreamHead(const page::ResponseHead& head) { return sendHead(head, -1); }

bool WebResponse::sendChunk(std::string_view bytes) {
  if (bytes.empty()) return true;  // an empty chunk would end the stream
  return mg_send_chunk(conn_, bytes.data(), static_cast<unsigned>(bytes.size())) > 0;
}

void WebResponse::endStream() { mg_send_chunk(conn_, "", 0); }

bool WebResponse::sendWhole(const page::ResponseHead& head, std::string_view body) {
  if (!sendHead(head, static_cast<long long>(body.size()))) return false;
  return body.empty() || mg_write(conn_, body.data(), body.size()) == static_cast<int>(body.size());
}

std::string WebServerObject::MapPath(std::string_view path) const {
  return page::mapSitePath(siteRoot_, pagePath_, path);
}

bool readBody(mg_connection* conn, size_t limit, std::string& body) {
  const mg_request_info* ri = mg_get_request_info(conn);
  if (ri->content_length > static_cast<long long>(limit)) return false;
  char buf[16384];
  for (;;) {
    int n = mg_read(conn, buf, sizeof buf);
    if (n < 0) return false;
    if (n == 0) break;
    if (body.size() + static_cast<size_t>(n) > limit) return false;
    body.append(buf, static_cast<size_t>(n));
  }
  return true;
}

const char* statusText(int code) {
  const char* t = mg_get_response_code_text(nullptr, code);
  return t ? t : "";
}

}  // namespace tv::web
