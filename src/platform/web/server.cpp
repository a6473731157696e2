// The web host: routing, sign-in, host pages and static files on civetweb.
#include "platform/web/server.h"

#include <civetweb.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <ctime>
#include <iostream>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "platform/automation/convert.h"
#include "platform/automation/error.h"
#include "platform/automation/registry.h"
#include "platform/pagehost/form_data.h"
#include "platform/pagehost/origin.h"
#include "platform/web/accounts.h"
#include "platform/web/request_guard.h"
#include "platform/web/page_list.h"
#include "platform/web/page_thread.h"
#include "platform/web/signin_page.h"
#include "platform/web/static_files.h"
#include "platform/web/web_request.h"

namespace tv::web {

namespace {

std::mutex gLogMutex;

int beginRequest(mg_connection* conn) {
  auto* host = static_cast<WebHost*>(mg_get_request_info(conn)->user_data);
  int handled = 0;
  try {
    runOnPageThread([&] { handled = host->handle(conn); });
  } catch (const std::exception& e) {
    {
      std::lock_guard lock(gLogMutex);
      std::cerr << "tolvamer serve: " << e.what() << "\n";
    }
    mg_send_http_error(conn, 503, "%s", "The server is busy; try again.");
    return 1;
  }
  return handled;
}

WebHost* hostOf(const mg_connection* conn) { return static_cast<WebHost*>(mg_get_user_data(mg_get_context(conn))); }

void connectionClosing(const mg_connection* conn) {
  WebHost* host = hostOf(conn);
  if (host && host->connections())
    host->connections()->closed(static_cast<ConnectionGuard::Connection*>(mg_get_user_connection_data(conn)));
}

// Counts a request as being served from its head to its complete answer.
class ServingScope {
 public:
  ServingScope(ConnectionGuard* guard, mg_connection* conn) : guard_(guard) {
    if (!guard_) return;
    const mg_request_info* ri = mg_get_request_info(conn);
    c_ = guard_->requestBegins(static_cast<ConnectionGuard::Connection*>(mg_get_user_connection_data(conn)),
                               ri->remote_addr, ri->remote_port);
    mg_set_user_connection_data(conn, c_);
  }
  ~ServingScope() {
    if (guard_) guard_->requestEnds(c_);
  }
  ServingScope(const ServingScope&) = delete;
  ServingScope& operator=(const ServingScope&) = delete;

 private:
  ConnectionGuard* guard_;
  ConnectionGuard::Connection* c_ = nullptr;
};

// Sends a complete response of our own.
void sendPage(mg_connection* conn, int status, std::string_view body,
              const std::vector<std::pair<std::string, std::string>>& headers = {},
              std::string_view type = "text/html; charset=utf-8") {
  mg_response_header_start(conn, status);
  mg_response_header_add(conn, "Content-Type", std::string(type).c_str(), -1);
  std::string len = std::to_string(body.size());
  mg_response_header_add(conn, "Content-Length", len.c_str(), -1);
  mg_response_header_add(conn, "Cache-Control", "no-store", -1);
  for (const auto& [k, v] : securityHeaders()) mg_response_header_add(conn, k.c_str(), v.c_str(), -1);
  for (const auto& [k, v] : headers) mg_response_header_add(conn, k.c_str(), page::headerSafe(v).c_str(), -1);
  mg_response_header_send(conn);
  const mg_request_info* ri = mg_get_request_info(conn);
  if (!body.empty() && std::string_view(ri->request_method) != "HEAD") mg_write(conn, body.data(), body.size());
}

void sendRedirect(mg_connection* conn, int status, const std::string& location,
                  std::vector<std::pair<std::string, std::string>> headers = {}) {
  headers.emplace_back("Location", location);
  sendPage(conn, status, "", headers);
}

void sendError(mg_connection* conn, int status, std::string_view text) {
  sendPage(conn, status, messagePage(std::to_string(status) + " " + statusText(status), text));
}

bool startsWithNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(s[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
      return false;
  return true;
}

bool isAdminPath(std::string_view path) {
  return startsWithNoCase(path, "/admin/") || (path.size() == 6 && startsWithNoCase(path, "/admin"));
}

std::string cookieHeader(const std::string& id, bool expire, bool secure) {
  std::string c = std::string(kSessionCookie) + "=" + id + "; Path=/; HttpOnly; SameSite=Strict";
  if (secure) c += "; Secure";  // the site is served over TLS: the cookie never goes out in the clear
  if (expire) c += "; Max-Age=0";
  return c;
}

std::string pagePrologue(const HostPage& page, const std::string& adminName) {
  return "<!DOCTYPE html>\n<html lang=\"zh-CN\"><head><meta charset=\"utf-8\"><title>" + escapeHtml(page.title) +
         "</title><link rel=\"stylesheet\" href=\"/admin/style.css\"></head>\n<body>\n"
         "<div class=\"tv-topbar\"><a class=\"tv-home\" href=\"/admin/\">管理首页</a>"
         "<span class=\"tv-user\">" + escapeHtml(adminName) + " | <a href=\"/admin/logout\">退出</a></span></div>\n"
         "<div class=\"tv-page\">\n";
}

// Why the request was sent by another site, as the browser's headers tell; "" when not.
std::string crossSiteOf(mg_connection* conn) {
  const char* host = mg_get_header(conn, "Host");
  return page::crossSiteReason(mg_get_header(conn, "Sec-Fetch-Site"), mg_get_header(conn, "Origin"),
                         mg_get_header(conn, "Referer"), host ? host : "");
}

// The security headers as civetweb takes them for a file it sends itself.
const std::string& staticFileHeaders() {
  static const std::string lines = [] {
    std::string out;
    for (const auto& [k, v] : securityHeaders()) out += k + ": " + v + "\r\n";
    return out;
  }();
  return lines;
}

// The session value holding the stamp of the password its administrator signed in with.
constexpr std::string_view kPasswordStamp = "PasswordStamp";

constexpr std::string_view kPageEpilogue = "\n</div>\n</body></html>\n";

constexpr std::string_view kBackToIndex = "<p class=\"tv-back\"><a href=\"/admin/\">返回管理首页</a></p>";

// Under a refused request: back to the page's default view (the item list) of the same
// channel, so the refusal is no dead end.
std::string backToPageLink(const HostPage& page, const page::Request& request) {
  std::string channel = request.Item("ChannelID");
  bool digits = !channel.empty() && channel.size() <= 9 &&
                std::all_of(channel.begin(), channel.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
  return "<p class=\"tv-back\"><a href=\"" + escapeHtml(page.path) + (digits ? "?ChannelID=" + channel : "") +
         "\">返回项目列表</a></p>";
}

}  // namespace

void logLine(const std::string& message) {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &tm);
  std::lock_guard lock(gLogMutex);
  std::cerr << stamp << " tolvamer: " << message << std::endl;
}

std::string safeReturnPath(std::string_view requested) {
  const std::string fallback = "/admin/";
  if (requested.empty() || requested.size() > 2048 || requested.front() != '/') return fallback;
  if (requested.size() > 1 && (requested[1] == '/' || requested[1] == '\\')) return fallback;  // "//host"
  for (unsigned char c : requested)
    if (c < 0x20 || c == 0x7f || c == '\\') return fallback;
  // Signing in never carries out an action a link from elsewhere asked for: back to the page only.
  size_t q = requested.find('?');
  if (q == std::string_view::npos) return std::string(requested);
  std::string query = pageViewQuery(requested.substr(q + 1));
  return std::string(requested.substr(0, q)) + (query.empty() ? "" : "?" + query);
}

WebHost::WebHost(SiteConfig config, std::shared_ptr<page::ApplicationStore> application)
    : config_(std::move(config)),
      application_(application ? std::move(application) : page::ApplicationStore::processWide()),
      sessions_(std::chrono::minutes(config_.sessionMinutes)),
      accounts_(config_.passwordFile) {
  if (config_.storeKind == "redis") {
    redis_ = std::make_shared<page::RedisClient>(page::parseRedisUrl(config_.storeUrl), config_.storePrefix);
    sessions_.shareThrough(std::make_shared<page::RedisSessions>(redis_, std::chrono::minutes(config_.sessionMinutes)));
  }
}

WebHost::~WebHost() { stop(); }

std::string WebHost::url() const {
  std::string host = config_.listenHost == "0.0.0.0" || config_.listenHost == "[::]" ? "127.0.0.1" : config_.listenHost;
  return "http://" + host + ":" + std::to_string(port_) + "/admin/";
}

void WebHost::start() {
  if (ctx_) return;
  if (redis_) redis_->ping();  // a store that cannot be reached stops the start, not each page
  for (const auto& p : config_.pages) {
    if (!isRegisteredProgID(p.progid)) logLine("warning: host page " + p.path + " names " + p.progid + ", which this build does not provide");
  }

  std::string listen = config_.listenHost + ":" + std::to_string(config_.listenPort);
  std::string threads = std::to_string(config_.threads);
  ConnectionGuard::Limits limits;
  limits.headerTimeout = std::chrono::milliseconds(config_.headerTimeoutMs);
  limits.bodyTimeout = std::chrono::milliseconds(config_.bodyTimeoutMs);
  limits.perAddress = config_.connectionsPerAddress;
  limits.exempt = config_.trustedProxies;
  connections_ = std::make_unique<ConnectionGuard>(limits);
  stopping_ = false;
  const char* options[] = {"listening_ports",    listen.c_str(),
                           "num_threads",        threads.c_str(),
                           "request_timeout_ms", "60000",
                           "enable_keep_alive",  "yes",
                           "max_request_size",   "65536",
                           // Accepted connections wait here for a worker; the connection guard
                           // can only see (and cut) the ones accepted, so accept plenty.
                           "connection_queue",   "1024",
                           "listen_backlog",     "1024",
                           nullptr};
  mg_callbacks callbacks{};
  callbacks.begin_request = beginRequest;
  callbacks.connection_close = connectionClosing;
  mg_init_library(0);
  char errtext[256] = "";
  unsigned errcode = 0;
  mg_error_data err{&errcode, errtext, sizeof errtext};
  mg_init_data init{&callbacks, this, options};
  ctx_ = mg_start2(&init, &err);
  if (!ctx_) {
    connections_.reset();
    throw std::runtime_error("cannot listen on " + listen + ": " + errtext);
  }
  port_ = config_.listenPort;
  // With port 0 the system picks one; ask which (briefly retried, the listener may still be
  // settling), and refuse to run on an unknown port.
  for (int attempt = 0; attempt < 50 && port_ == 0; ++attempt) {
    mg_server_port ports[4] = {};
    if (mg_get_server_ports(ctx_, 4, ports) > 0) port_ = ports[0].port;
    if (port_ == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (port_ == 0) {
    stop();
    throw std::runtime_error("cannot tell which port " + listen + " was given");
  }
  connections_->watch(port_);
}

void WebHost::stop() {
  if (!ctx_) return;
  stopping_ = true;
  if (!connections_->waitIdle(std::chrono::milliseconds(config_.stopGraceMs)))
    logLine("stop: " + std::to_string(connections_->serving()) +
            " request(s) still running after the grace period; their answers are cut off");
  mg_stop(ctx_);  // closes every connection, then returns
  ctx_ = nullptr;
  connections_.reset();
}

std::string WebHost::clientAddress(mg_connection* conn) const {
  std::string address = mg_get_request_info(conn)->remote_addr;
  const auto& proxies = config_.trustedProxies;
  auto trusted = [&](const std::string& a) { return std::find(proxies.begin(), proxies.end(), a) != proxies.end(); };
  if (!trusted(address)) return address;
  const char* forwarded = mg_get_header(conn, "X-Forwarded-For");
  if (!forwarded) return address;
  // Each proxy appends the address it received from; the last one not a proxy of ours is
  // the client (what lies left of it the client may have written itself).
  std::string list = forwarded;
  while (!list.empty()) {
    size_t comma = list.rfind(',');
    std::string hop = list.substr(comma == std::string::npos ? 0 : comma + 1);
    list.erase(comma == std::string::npos ? 0 : comma);
    hop.erase(0, hop.find_first_not_of(" \t"));
    hop.erase(hop.find_last_not_of(" \t") + 1);
    if (hop.empty() || hop.size() > 64 || hop.find_first_not_of("0123456789abcdefABCDEF.:[]") != std::string::npos)
      break;  // not an address: believe nothing further left
    address = hop;
    if (!trusted(hop)) break;
  }
  return address;
}

bool WebHost::readBodyOf(mg_connection* conn, size_t limit, std::string& body) {
  auto* c = static_cast<ConnectionGuard::Connection*>(mg_get_user_connection_data(conn));
  if (connections_) connections_->bodyBegins(c);
  bool ok = readBody(conn, limit, body);
  if (connections_) connections_->bodyRead(c);
  return ok;
}

std::shared_ptr<page::Session> WebHost::sessionOf(mg_connection* conn) {
  const char* cookie = mg_get_header(conn, "Cookie");
  if (!cookie) return nullptr;
  char id[64];
  if (mg_get_cookie(cookie, std::string(kSessionCookie).c_str(), id, sizeof id) <= 0) return nullptr;
  auto session = sessions_.find(id);
  if (!session) return nullptr;
  // A new password (`tolvamer passwd`, here or on another server of the same site) ends
  // every session signed in with the old one.
  std::string stamp = toTextOrEmpty(session->Get(kPasswordStamp));
  if (stamp.empty() || stamp != accounts_.stamp(toTextOrEmpty(session->Get("AdminName")))) {
    sessions_.destroy(id);
    return nullptr;
  }
  return session;
}

int WebHost::handle(mg_connection* conn) {
  ServingScope serving(connections_.get(), conn);
  if (stopping_) {
    mg_disable_connection_keep_alive(conn);
    sendPage(conn, 503, messagePage("503 " + std::string(statusText(503)), "The server is stopping; try again shortly."),
             {{"Retry-After", "5"}});
    return 503;
  }
  const mg_request_info* ri = mg_get_request_info(conn);
  std::string method = ri->request_method ? ri->request_method : "";
  std::string path = ri->local_uri ? ri->local_uri : "";
  try {
    if (path.empty() || path.front() != '/') {
      sendError(conn, 400, "The request names no path on this server.");
      return 400;
    }
    if (path == "/") {
      sendRedirect(conn, 302, "/admin/");
      return 302;
    }
    const bool signIn = startsWithNoCase(path, kSignInPath) && path.size() == kSignInPath.size();
    const HostPage* hostPage = signIn ? nullptr : config_.findPage(path);
    // A request that may change data must come from this site's own pages.
    if ((signIn && method == "POST") || (hostPage && !isPageView(method, ri->query_string ? ri->query_string : ""))) {
      if (std::string from = crossSiteOf(conn); !from.empty()) {
        logLine("refused " + method + " " + path + " sent by another site (" + page::headerSafe(from) + ")");
        sendError(conn, 403, "This request was sent by another site and was refused; nothing was changed. "
                             "Open the admin pages of this site and try again from there.");
        return 403;
      }
    }
    if (signIn) {
      serveSignIn(conn, method);
      return 200;
    }
    if (startsWithNoCase(path, kSignOutPath) && path.size() == kSignOutPath.size()) {
      serveSignOut(conn);
      return 302;
    }
    if (hostPage || isAdminPath(path)) {
      auto session = sessionOf(conn);
      if (!session) {
        std::string back = path + (ri->query_string && method == "GET" ? std::string("?") + ri->query_string : "");
        sendRedirect(conn, 302, std::string(kSignInPath) + "?return=" + page::urlEncode(back));
        return 302;
      }
      if (hostPage) {
        serveHostPage(conn, *hostPage, std::move(session));
        return 200;
      }
      if (startsWithNoCase(path, kPageListPath) && path.size() == kPageListPath.size()) {
        sendPage(conn, 200, pageListJson(config_), {}, "application/json");
        return 200;
      }
    }
    serveStatic(conn, method, path);
    return 200;
  } catch (const std::exception& e) {
    logLine("request " + path + " failed: " + e.what());
    sendError(conn, 500, "The server could not answer this request; the details are in its log.");
    return 500;
  } catch (...) {
    logLine("request " + path + " failed");
    sendError(conn, 500, "The server could not answer this request; the details are in its log.");
    return 500;
  }
}

void WebHost::serveSignIn(mg_connection* conn, const std::string& method) {
  const mg_request_info* ri = mg_get_request_info(conn);
  auto query = page::FormData::parse(ri->query_string ? ri->query_string : "");
  if (method != "POST") {
    if (sessionOf(conn) && !query.has("return")) {
      sendRedirect(conn, 302, "/admin/");
      return;
    }
    sendPage(conn, 200, signInPage("", safeReturnPath(query.get("return")), ""));
    return;
  }
  std::string body;
  if (!readBodyOf(conn, 16384, body)) {
    sendError(conn, 413, "The sign-in form was too large.");
    return;
  }
  auto form = page::FormData::parse(body);
  std::string name = form.get("name").substr(0, 64), password = form.get("password");
  std::string back = safeReturnPath(form.get("return"));
  std::string address = clientAddress(conn);

  if (int wait = throttle_.attempt(name, address); wait > 0) {
    sendPage(conn, 429, signInPage("登录失败次数过多，请 " + std::to_string(wait) + " 秒后再试。", back, name),
             {{"Retry-After", std::to_string(wait)}});
    return;
  }
  if (!hashing_.try_acquire_for(std::chrono::seconds(10))) {
    sendPage(conn, 503, signInPage("服务器正忙，请稍后再试。", back, name), {{"Retry-After", "5"}});
    return;
  }
  bool ok = false;
  std::string stamp;
  try {
    AccountFile accounts = AccountFile::load(config_.passwordFile);
    ok = accounts.check(name, password);
    stamp = accounts.stamp(name);
  } catch (const std::exception& e) {
    logLine(std::string("sign-in: ") + e.what());
  }
  hashing_.release();
  if (!ok) {  // the attempt already counts as failed
    std::string shown = name.substr(0, 64);
    for (char& ch : shown)
      if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f) ch = '?';  // keep the log one line per event
    logLine("sign-in failed for '" + shown + "' from " + address);
    sendPage(conn, 401, signInPage("用户名或密码错误。", back, name));
    return;
  }
  throttle_.succeeded(name, address);
  std::string id = sessions_.create(name);
  if (auto session = sessions_.find(id)) session->Set(kPasswordStamp, Variant(stamp));
  logLine("signed in: " + name + " from " + address);
  sendRedirect(conn, 303, back, {{"Set-Cookie", cookieHeader(id, false, config_.secureCookie)}});
}

void WebHost::serveSignOut(mg_connection* conn) {
  const char* cookie = mg_get_header(conn, "Cookie");
  char id[64];
  if (cookie && mg_get_cookie(cookie, std::string(kSessionCookie).c_str(), id, sizeof id) > 0) sessions_.destroy(id);
  sendRedirect(conn, 303, std::string(kSignInPath), {{"Set-Cookie", cookieHeader("", true, config_.secureCookie)}});
}

void WebHost::serveHostPage(mg_connection* conn, const HostPage& hostPage,
                            std::shared_ptr<page::Session> session) {
  const mg_request_info* ri = mg_get_request_info(conn);
  std::string body;
  if (std::string_view(ri->request_method) == "POST") {
    if (!readBodyOf(conn, config_.maxBodyBytes, body)) {
      sendError(conn, 413, "The form is larger than this server accepts (max_body_bytes).");
      return;
    }
    const char* type = mg_get_header(conn, "Content-Type");
    if (!type || !startsWithNoCase(type, "application/x-www-form-urlencoded")) body.clear();
  }
  auto request = std::make_shared<WebRequest>(conn, std::move(body));
  if (!request->valuesAreText()) {
    sendError(conn, 400, "A value of this request is not UTF-8 text or holds a NUL byte; it was refused and nothing was changed.");
    return;
  }
  auto response = std::make_shared<WebResponse>(conn);
  auto server = std::make_shared<WebServerObject>(config_.siteRoot, request->path());
  std::shared_ptr<page::Application> application;
  if (redis_)
    application = std::make_shared<page::RedisApplication>(redis_);
  else
    application = std::make_shared<page::ApplicationHandle>(application_);
  page::PageObjects objects{request, response, server, session, application};

  std::shared_ptr<void> held;  // what the guard keeps while the page runs
  if (pageGuard_) {
    std::string refusal;
    held = pageGuard_(hostPage, *request, refusal);
    if (!refusal.empty()) {
      response->SetStatus(409);
      // The way back: the page without a request, its start view (the item list).
      response->Write(pagePrologue(hostPage, toTextOrEmpty(session->Get("AdminName"))) + "<div class=\"tv-error\">" +
                      escapeHtml(refusal) + "</div>" + backToPageLink(hostPage, *request));
      response->Write(kPageEpilogue);
      response->finish();
      return;
    }
  }

  {
    page::PageScope scope(objects);
    try {
      response->Write(pagePrologue(hostPage, toTextOrEmpty(session->Get("AdminName"))));
      std::shared_ptr<Dispatch> object = CreateObject(hostPage.progid);
      for (const auto& [name, value] : hostPage.properties) object->let(name, value);
      for (const auto& method : hostPage.methods) object->call(method);
      object.reset();  // released inside the page, as the server page released it
      response->Write(kPageEpilogue);
    } catch (const page::PageEnd&) {
      // End or Redirect: the page stops here.
    } catch (const std::exception& e) {
      bool missing = false;
      if (auto* ae = dynamic_cast<const AutomationError*>(&e)) missing = ae->number == err::CannotCreateObject;
      std::string text = missing ? "此页面所需的组件 " + hostPage.progid + " 在本程序中不可用。"
                                 : std::string("页面运行出错：") + e.what();
      logLine("page " + hostPage.path + ": " + e.what());
      if (!response->committed()) {
        response->Clear();
        response->SetStatus(missing ? 501 : 500);  // a kind this build does not have is no server fault
        response->Write(pagePrologue(hostPage, toTextOrEmpty(session->Get("AdminName"))));
      }
      response->Write("<div class=\"tv-error\">" + escapeHtml(text) + "</div>" +
                      (missing ? std::string(kBackToIndex) : std::string()));
      response->Write(kPageEpilogue);
    }
  }
  // What the guard kept goes before the answer is complete, so a request that follows the
  // page's refresh at once (on this server or another one) finds the run's lock free.
  held.reset();
  application->UnLock();  // a lock the page forgot is released with the page
  response->finish();
}

void WebHost::serveStatic(mg_connection* conn, const std::string& method, const std::string& path) {
  if (method != "GET" && method != "HEAD") {
    sendPage(conn, 405, messagePage("405", "Only GET and HEAD are allowed here."), {{"Allow", "GET, HEAD"}});
    return;
  }
  StaticTarget t = resolveStatic(config_, path);
  switch (t.kind) {
    case StaticTarget::File:
      mg_send_mime_file2(conn, t.physical.c_str(), mimeTypeOf(t.physical).c_str(),
                         t.untrusted ? untrustedFileHeaders(t.physical).c_str() : staticFileHeaders().c_str());
      return;
    case StaticTarget::AddSlash:
      sendRedirect(conn, 301, path + "/");
      return;
    case StaticTarget::Forbidden:
      sendError(conn, 403, "This file is not served.");
      return;
    case StaticTarget::NotFound:
      sendError(conn, 404, "There is no such page.");
      return;
  }
}

}  // namespace tv::web
