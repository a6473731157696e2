// The Request, Response and Server page objects of one request of the web host.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "platform/pagehost/buffered_response.h"
#include "platform/pagehost/form_data.h"
#include "platform/pagehost/pagehost.h"
#include "platform/web/http_server.h"

namespace tv::web {

// Everything a page may read from the request, taken from the connection once.
class WebRequest : public page::Request {
 public:
  // Takes what a page may read from the request; body is its url-encoded form body ("" for
  // none or for another kind of body).
  WebRequest(const HttpRequest& request, std::string body);
  std::string QueryString(std::string_view key) const override { return query_.get(key); }
  std::string Form(std::string_view key) const override { return form_.get(key); }
  bool HasQueryString(std::string_view key) const override { return query_.has(key); }
  bool HasForm(std::string_view key) const override { return form_.has(key); }
  // The CGI names: REQUEST_METHOD, SCRIPT_NAME, URL, PATH_INFO, QUERY_STRING, REMOTE_ADDR,
  // REMOTE_PORT, SERVER_NAME, SERVER_PORT, HTTPS, CONTENT_TYPE, CONTENT_LENGTH, and each
  // header as HTTP_<NAME> (HTTP_REFERER, HTTP_HOST, HTTP_USER_AGENT ...). Letter case ignored.
  std::string ServerVariables(std::string_view name) const override;
  std::string Cookie(std::string_view name) const override;

  // The URL path of the request (decoded).
  const std::string& path() const { return path_; }
  // True when every query and form key and value is UTF-8 text without a NUL byte.
  bool valuesAreText() const;
  // The path and the raw query string, as a browser would be sent back to it.
  std::string pathAndQuery() const;

 private:
  std::string path_, rawQuery_;
  page::FormData query_, form_;
  std::map<std::string, std::string> vars_;     // upper-case names
  std::map<std::string, std::string> cookies_;
};

// Output through the request's exchange: one whole response when nothing was flushed,
// otherwise a stream that carries each write as it happens.
class WebResponse : public page::BufferedResponse {
 public:
  explicit WebResponse(HttpExchange& exchange) : exchange_(exchange) {}
  // Asks the connection as well: the browser may have left while the page wrote nothing
  // (a run waiting for a download).
  bool IsClientConnected() const override {
    return BufferedResponse::IsClientConnected() && exchange_.clientConnected();
  }

 protected:
  bool sendStreamHead(const page::ResponseHead& head) override;
  bool sendChunk(std::string_view bytes) override;
  void endStream() override;
  bool sendWhole(const page::ResponseHead& head, std::string_view body) override;

 private:
  HttpExchange& exchange_;
};

// Server.MapPath below the site root, bare names in the folder of the requested page.
class WebServerObject : public page::Server {
 public:
  WebServerObject(std::string siteRoot, std::string pagePath)
      : siteRoot_(std::move(siteRoot)), pagePath_(std::move(pagePath)) {}
  std::string MapPath(std::string_view path) const override;

 private:
  std::string siteRoot_, pagePath_;
};

}  // namespace tv::web
