// The web host: serves a site folder over HTTP (http_server.h reads the requests on an event
// loop, pages run on workers with full-size stacks). Admin URLs need a signed-in
// administrator; host pages create their class by ProgID and call it by member name inside
// the request's page scope; other files are served from the site root.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <semaphore>
#include <string>

#include "platform/pagehost/stores.h"
#include "platform/web/accounts.h"
#include "platform/web/config.h"
#include "platform/web/http_server.h"
#include "platform/web/sessions.h"

namespace tv::web {

// The name of the session cookie.
inline constexpr std::string_view kSessionCookie = "tolvamer_sid";
// The sign-in and sign-out URLs.
inline constexpr std::string_view kSignInPath = "/admin/login";
inline constexpr std::string_view kSignOutPath = "/admin/logout";

// Writes one line to the server log (standard error), with the time. Thread-safe.
void logLine(const std::string& message);

// Asked before a host page runs. Returns what must stay alive while the page runs (a lock,
// say), or sets refusal to the text the browser is shown instead of the page (409, with a
// link back to the page's start view).
using PageGuard =
    std::function<std::shared_ptr<void>(const HostPage& page, const page::Request& request, std::string& refusal)>;

class WebHost {
 public:
  // application: the Application store the pages share (the process-wide one by default;
  // with store.kind = "redis" the pages share the Redis one instead).
  explicit WebHost(SiteConfig config, std::shared_ptr<page::ApplicationStore> application = nullptr);
  ~WebHost();
  WebHost(const WebHost&) = delete;
  WebHost& operator=(const WebHost&) = delete;

  // Starts listening; throws std::runtime_error naming the address when it cannot (or the
  // Redis server of the configuration, when it does not answer). Logs a
  // warning for each host page whose ProgID is not registered.
  void start();
  // Stops: new requests are answered "503 stopping", running ones may finish and deliver
  // their answers for up to the configured grace period, then the server closes. Safe to
  // call twice.
  void stop();
  // True once stop() has begun.
  bool stopping() const { return stopping_; }
  // The port listened on (useful when the configuration asked for port 0).
  int port() const { return port_; }
  // The URL to print, with the actual port.
  std::string url() const;

  const SiteConfig& config() const { return config_; }
  SessionTable& sessions() { return sessions_; }
  LoginThrottle& throttle() { return throttle_; }

  // Installs the guard asked before every host page (none by default); call before start().
  void setPageGuard(PageGuard guard) { pageGuard_ = std::move(guard); }

  // Serves one complete request (called on a page worker).
  void handle(HttpExchange& exchange);
  // Connections open now (0 when not started).
  int connections() const { return http_ ? http_->connections() : 0; }

 private:
  void serveSignIn(HttpExchange& x);
  void serveSignOut(HttpExchange& x);
  void serveHostPage(HttpExchange& x, const HostPage& page, std::shared_ptr<page::Session> session);
  void serveStatic(HttpExchange& x);
  std::shared_ptr<page::Session> sessionOf(const HttpRequest& r);
  // The client's address: the connection's, or from X-Forwarded-For when the connection
  // comes from a configured proxy.
  std::string clientAddress(const HttpRequest& r) const;

  SiteConfig config_;
  std::shared_ptr<page::ApplicationStore> application_;
  std::shared_ptr<page::RedisClient> redis_;  // set when the configuration keeps the stores in Redis
  SessionTable sessions_;
  AccountStamps accounts_;  // a session lives only while its administrator's password stays
  // Password hashes being checked at once: each takes tens of megabytes, so a flood of
  // sign-ins must queue here instead of taking the memory.
  std::counting_semaphore<16> hashing_{2};
  LoginThrottle throttle_;
  PageGuard pageGuard_;
  std::unique_ptr<HttpServer> http_;
  std::atomic<bool> stopping_{false};
  int port_ = 0;
};

// A local path to return to after sign-in: starts with one "/", no scheme or host, no
// control characters; anything else gives "/admin/". Its query is kept when it is one of
// viewActions (see isPageView), else cut down to the channel.
std::string safeReturnPath(std::string_view requested, const std::vector<std::string>& viewActions);

}  // namespace tv::web
