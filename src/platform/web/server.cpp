// The web host: routing, sign-in, host pages and static files.
#include "platform/web/server.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
#include "platform/web/signin_page.h"
#include "platform/web/static_files.h"
#include "platform/web/web_request.h"

namespace tv::web {

namespace {

// Serialises logLine's writes, so lines from concurrent page workers do not interleave.
std::mutex gLogMutex;

// Sends a complete response of our own.
void sendPage(HttpExchange& x, int status, std::string_view body, const HeaderList& headers = {},
              std::string_view type = "text/html; charset=utf-8") {
  // Content-Type and Cache-Control come first. Each value the caller adds passes through
  // page::headerSafe before it goes to the exchange.
  HeaderList h{{"Content-Type", std::string(type)}, {"Cache-Control", "no-store"}};
  for (const auto& [k, v] : headers) h.emplace_back(k, page::headerSafe(v));
  x.sendWhole(status, h, std::string(body));
}

// The body is empty and Location follows the caller's headers. Because it goes through sendPage,
// Location also passes through page::headerSafe.
void sendRedirect(HttpExchange& x, int status, const std::string& location, HeaderList headers = {}) {
  headers.emplace_back("Location", location);
  sendPage(x, status, "", headers);
}

// The title is the status with its reason phrase; for example, 404 gives the title "404 Not Found"
// above the given text.
void sendError(HttpExchange& x, int status, std::string_view text) {
  sendPage(x, status, messagePage(std::to_string(status) + " " + statusText(status), text));
}

// The value of one cookie of the request; "" when it has none.
std::string cookieOf(const HttpRequest& r, std::string_view name) {
  // Only the first Cookie header is read, because header() returns the first one. Names compare
  // exactly, and the first matching pair wins. Example: for a pair ` tv="ab" ` with the name tv,
  // the leading blank goes, the trailing blank goes, then the quotes go, giving ab.
  std::string header = r.header("Cookie");
  std::string_view rest(header);
  while (!rest.empty()) {
    size_t semi = rest.find(';');
    std::string_view pair = rest.substr(0, semi);
    rest = semi == std::string_view::npos ? std::string_view() : rest.substr(semi + 1);
    while (!pair.empty() && (pair.front() == ' ' || pair.front() == '\t')) pair.remove_prefix(1);
    size_t eq = pair.find('=');
    if (eq == std::string_view::npos || pair.substr(0, eq) != name) continue;
    std::string_view value = pair.substr(eq + 1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    return std::string(value);
  }
  return "";
}

// A file's modification time as HTTP writes it.
std::string httpTime(std::time_t t) {
  // gmtime_r fills a local tm instead of a shared one. The text must match what clients send back
  // exactly, because If-Modified-Since and If-Range are compared as strings further down.
  std::tm tm{};
  gmtime_r(&t, &tm);
  char text[64];
  std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &tm);
  return text;
}

// Folds letter case through tolower. The cast to unsigned char keeps bytes above 0x7f from
// reaching tolower as negative values.
bool startsWithNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(s[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
      return false;
  return true;
}

// Matches "/admin/..." or exactly "/admin" in any letter case. The length check keeps
// "/administrator" out.
bool isAdminPath(std::string_view path) {
  return startsWithNoCase(path, "/admin/") || (path.size() == 6 && startsWithNoCase(path, "/admin"));
}

// With expire, an empty id and Max-Age=0 make the browser drop its cookie at sign-out.
// SameSite=Strict means the browser sends the cookie only with requests from this site.
std::string cookieHeader(const std::string& id, bool expire, bool secure) {
  std::string c = std::string(kSessionCookie) + "=" + id + "; Path=/; HttpOnly; SameSite=Strict";
  if (secure) c += "; Secure";  // the site is served over TLS: the cookie never goes out in the clear
  if (expire) c += "; Max-Age=0";
  return c;
}

// The title and the administrator name are escaped before going into the HTML. The tv-page div
// opened here is closed by kPageEpilogue, so every path that writes this prologue also writes the
// epilogue.
std::string pagePrologue(const HostPage& page, const std::string& adminName) {
  return "<!DOCTYPE html>\n<html lang=\"zh-CN\"><head><meta charset=\"utf-8\"><title>" + escapeHtml(page.title) +
         "</title><link rel=\"stylesheet\" href=\"/admin/style.css\"></head>\n<body>\n"
         "<div class=\"tv-topbar\"><a class=\"tv-home\" href=\"/admin/\">管理首页</a>"
         "<span class=\"tv-user\">" + escapeHtml(adminName) + " | <a href=\"/admin/logout\">退出</a></span></div>\n"
         "<div class=\"tv-page\">\n";
}

// Why the request was sent by another site, as the browser's headers tell; "" when not.
std::string crossSiteOf(const HttpRequest& r) {
  // An absent header is passed as nullptr, so crossSiteReason can tell it from one sent empty. The
  // c_str pointers stay valid because the local strings outlive the call.
  const std::string site = r.header("Sec-Fetch-Site"), origin = r.header("Origin"), referer = r.header("Referer");
  auto sent = [&](const char* name, const std::string& value) { return r.hasHeader(name) ? value.c_str() : nullptr; };
  return page::crossSiteReason(sent("Sec-Fetch-Site", site), sent("Origin", origin), sent("Referer", referer),
                               r.header("Host"));
}

// The session value holding the stamp of the password its administrator signed in with.
constexpr std::string_view kPasswordStamp = "PasswordStamp";

constexpr std::string_view kPageEpilogue = "\n</div>\n</body></html>\n";

constexpr std::string_view kBackToIndex = "<p class=\"tv-back\"><a href=\"/admin/\">返回管理首页</a></p>";

// Under a refused request: back to the page's default view (the item list) of the same
// channel, so the refusal is no dead end.
std::string backToPageLink(const HostPage& page, const page::Request& request) {
  // ChannelID is carried only as 1 to 9 ASCII digits, so it can go into the link unescaped.
  // Example: "12" gives page.path?ChannelID=12, while "12a" gives the bare path.
  std::string channel = request.Item("ChannelID");
  bool digits = !channel.empty() && channel.size() <= 9 &&
                std::all_of(channel.begin(), channel.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
  return "<p class=\"tv-back\"><a href=\"" + escapeHtml(page.path) + (digits ? "?ChannelID=" + channel : "") +
         "\">返回项目列表</a></p>";
}

}  // namespace

// The time stamp is formatted before the lock is taken, so the lock covers only the write.
// std::endl flushes each line.
void logLine(const std::string& message) {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &tm);
  std::lock_guard lock(gLogMutex);
  std::cerr << stamp << " tolvamer: " << message << std::endl;
}

// Example: "//host/x" or a path with a control byte gives "/admin/". For
// "/admin/a.asp?action=del&ChannelID=3", where del is not a view action, the query shrinks to
// "ChannelID=3".
std::string safeReturnPath(std::string_view requested, const std::vector<std::string>& viewActions) {
  const std::string fallback = "/admin/";
  if (requested.empty() || requested.size() > 2048 || requested.front() != '/') return fallback;
  if (requested.size() > 1 && (requested[1] == '/' || requested[1] == '\\')) return fallback;  // "//host"
  // Control bytes, DEL and backslashes are refused anywhere in the path, not only after the first
  // slash.
  for (unsigned char c : requested)
    if (c < 0x20 || c == 0x7f || c == '\\') return fallback;
  // Signing in never carries out an action a link from elsewhere asked for: back to the page only.
  size_t q = requested.find('?');
  // A path without a query is returned as sent, having passed the checks above.
  if (q == std::string_view::npos) return std::string(requested);
  std::string query = pageViewQuery(requested.substr(q + 1), viewActions);
  return std::string(requested.substr(0, q)) + (query.empty() ? "" : "?" + query);
}

// A null application falls back to the process-wide store. With a redis store kind, sessions are
// shared through Redis with the same lifetime in minutes.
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

// A wildcard listen address becomes the loopback address, so the URL can be opened. port_ holds
// the real port only after start().
std::string WebHost::url() const {
  std::string host = config_.listenHost == "0.0.0.0" || config_.listenHost == "[::]" ? "127.0.0.1" : config_.listenHost;
  return "http://" + host + ":" + std::to_string(port_) + "/admin/";
}

// Calling start again while running does nothing. A configured page whose ProgID is not registered
// is only logged; the start goes on.
void WebHost::start() {
  if (http_) return;
  if (redis_) redis_->ping();  // a store that cannot be reached stops the start, not each page
  for (const auto& p : config_.pages) {
    if (!isRegisteredProgID(p.progid)) logLine("warning: host page " + p.path + " names " + p.progid + ", which this build does not provide");
  }

  HttpServer::Options o;
  o.host = config_.listenHost;
  o.port = config_.listenPort;
  o.headerTimeout = std::chrono::milliseconds(config_.headerTimeoutMs);
  o.bodyTimeout = std::chrono::milliseconds(config_.bodyTimeoutMs);
  o.idleTimeout = std::chrono::milliseconds(config_.idleTimeoutMs);
  o.sendTimeout = std::chrono::milliseconds(config_.bodyTimeoutMs);
  o.perAddress = config_.connectionsPerAddress;
  o.maxConnections = config_.maxConnections;
  o.exempt = config_.trustedProxies;
  o.maxBodyBytes = config_.maxBodyBytes;
  // The sign-in form is small; a large one is a flood, not a form.
  o.bodyLimit = [max = config_.maxBodyBytes](std::string_view path) {
    return startsWithNoCase(path, kSignInPath) && path.size() == kSignInPath.size() ? std::min<size_t>(16384, max) : max;
  };
  o.workers = config_.threads;
  o.everyAnswer = securityHeaders();
  o.refusalPage = [](int status, std::string_view text) {
    return messagePage(std::to_string(status) + " " + statusText(status), text);
  };
  o.log = [](const std::string& text) { logLine(text); };
  // Cleared before the new server exists, so a host that was stopped serves again after a restart.
  stopping_ = false;
  // The handler captures this. stop() and the destructor reset http_ before the WebHost goes away.
  auto http = std::make_unique<HttpServer>(std::move(o), [this](HttpExchange& x) { handle(x); });
  http->start();  // throws, naming the address
  port_ = http->port();
  // http_ is set only once start succeeded, so a throwing start leaves the host stopped and start
  // can be called again.
  http_ = std::move(http);
}

// stopping_ is set first, so handle answers 503 to requests that reach a worker from now on. Then
// in-flight requests get stopGraceMs to finish, then everything is closed.
void WebHost::stop() {
  if (!http_) return;
  stopping_ = true;
  http_->beginStop();
  if (!http_->waitIdle(std::chrono::milliseconds(config_.stopGraceMs)))
    logLine("stop: " + std::to_string(http_->serving()) +
            " request(s) still running after the grace period; their answers are cut off");
  http_->stop();
  http_.reset();
}

// The X-Forwarded-For list is walked from the right. Example: the connection comes from trusted P
// and the header reads "A, B, Q" with Q trusted. Q is passed over, B is not trusted and becomes
// the client, and A is never read.
std::string WebHost::clientAddress(const HttpRequest& r) const {
  std::string address = r.remoteAddress;
  const auto& proxies = config_.trustedProxies;
  auto trusted = [&](const std::string& a) { return std::find(proxies.begin(), proxies.end(), a) != proxies.end(); };
  if (!trusted(address) || !r.hasHeader("X-Forwarded-For")) return address;
  // Each proxy appends the address it received from; the last one not a proxy of ours is
  // the client (what lies left of it the client may have written itself).
  std::string list = r.header("X-Forwarded-For");
  while (!list.empty()) {
    size_t comma = list.rfind(',');
    std::string hop = list.substr(comma == std::string::npos ? 0 : comma + 1);
    list.erase(comma == std::string::npos ? 0 : comma);
    hop.erase(0, hop.find_first_not_of(" \t"));
    hop.erase(hop.find_last_not_of(" \t") + 1);
    // Only hex digits, dots, colons and brackets, at most 64 of them, count as an address.
    if (hop.empty() || hop.size() > 64 || hop.find_first_not_of("0123456789abcdefABCDEF.:[]") != std::string::npos)
      break;  // not an address: believe nothing further left
    address = hop;
    if (!trusted(hop)) break;
  }
  return address;
}

// Cookie values that are empty or 64 characters or longer are refused before the session store is
// asked.
std::shared_ptr<page::Session> WebHost::sessionOf(const HttpRequest& r) {
  std::string id = cookieOf(r, kSessionCookie);
  if (id.empty() || id.size() >= 64) return nullptr;
  auto session = sessions_.find(id);
  if (!session) return nullptr;
  // A new password (`tolvamer passwd`, here or on another server of the same site) ends
  // every session signed in with the old one.
  std::string stamp = toTextOrEmpty(session->Get(kPasswordStamp));
  // An empty stamp also ends the session, so a session without a stamp never passes. The stamp is
  // compared against the account named by the session's AdminName.
  if (stamp.empty() || stamp != accounts_.stamp(toTextOrEmpty(session->Get("AdminName")))) {
    sessions_.destroy(id);
    return nullptr;
  }
  return session;
}

void WebHost::handle(HttpExchange& x) {
  const HttpRequest& r = x.request();
  // Answered before the try below, with Retry-After, so nothing is routed once stopping has begun.
  if (stopping_) {
    sendPage(x, 503, messagePage("503 " + std::string(statusText(503)), "The server is stopping; try again shortly."),
             {{"Retry-After", "5"}});
    return;
  }
  const std::string& method = r.method;
  const std::string& path = r.path;
  try {
    if (path.empty() || path.front() != '/') {
      sendError(x, 400, "The request names no path on this server.");
      return;
    }
    if (path == "/") {
      sendRedirect(x, 302, "/admin/");
      return;
    }
    // The sign-in path matches only exactly, in any letter case.
    const bool signIn = startsWithNoCase(path, kSignInPath) && path.size() == kSignInPath.size();
    const HostPage* hostPage = signIn ? nullptr : config_.findPage(path);
    // A request that may change data must come from this site's own pages.
    if ((signIn && method == "POST") || (hostPage && !isPageView(method, r.query, config_.pageViewActions))) {
      if (std::string from = crossSiteOf(r); !from.empty()) {
        logLine("refused " + method + " " + path + " sent by another site (" + page::headerSafe(from) + ")");
        sendError(x, 403, "This request was sent by another site and was refused; nothing was changed. "
                          "Open the admin pages of this site and try again from there.");
        return;
      }
    }
    if (signIn) {
      serveSignIn(x);
      return;
    }
    if (startsWithNoCase(path, kSignOutPath) && path.size() == kSignOutPath.size()) {
      serveSignOut(x);
      return;
    }
    // Host pages and everything under /admin need a session. The query is kept for the return only
    // on a GET; safeReturnPath trims it further at sign-in.
    if (hostPage || isAdminPath(path)) {
      auto session = sessionOf(r);
      if (!session) {
        std::string back = path + (!r.query.empty() && method == "GET" ? "?" + r.query : std::string());
        sendRedirect(x, 302, std::string(kSignInPath) + "?return=" + page::urlEncode(back));
        return;
      }
      if (hostPage) {
        serveHostPage(x, *hostPage, std::move(session));
        return;
      }
      // The page list is served only to a signed-in administrator.
      if (startsWithNoCase(path, kPageListPath) && path.size() == kPageListPath.size()) {
        sendPage(x, 200, pageListJson(config_), {}, "application/json");
        return;
      }
    }
    // Everything else, signed-in /admin files included, goes to static files.
    serveStatic(x);
  } catch (const std::exception& e) {
    // A 500 is sent only when no answer has begun; an answer already under way is left to the
    // engine to end.
    logLine("request " + path + " failed: " + e.what());
    if (!x.answered()) sendError(x, 500, "The server could not answer this request; the details are in its log.");
  } catch (...) {
    logLine("request " + path + " failed");
    if (!x.answered()) sendError(x, 500, "The server could not answer this request; the details are in its log.");
  }
}

void WebHost::serveSignIn(HttpExchange& x) {
  const HttpRequest& r = x.request();
  auto query = page::FormData::parse(r.query);
  if (r.method != "POST") {
    // A signed-in visitor without a return target goes straight to the index instead of seeing the
    // form.
    if (sessionOf(r) && !query.has("return")) {
      sendRedirect(x, 302, "/admin/");
      return;
    }
    sendPage(x, 200, signInPage("", safeReturnPath(query.get("return"), config_.pageViewActions), ""));
    return;
  }
  auto form = page::FormData::parse(r.body);
  // The name is cut to 64 bytes before it reaches the throttle, the log and the form.
  std::string name = form.get("name").substr(0, 64), password = form.get("password");
  std::string back = safeReturnPath(form.get("return"), config_.pageViewActions);
  std::string address = clientAddress(r);

  // The throttle is asked before any hashing, so a refused attempt costs no password check.
  if (int wait = throttle_.attempt(name, address); wait > 0) {
    sendPage(x, 429, signInPage("登录失败次数过多，请 " + std::to_string(wait) + " 秒后再试。", back, name),
             {{"Retry-After", std::to_string(wait)}});
    return;
  }
  // Waits up to 10 seconds for a hashing_ slot, then answers 503 with Retry-After instead of
  // queueing further.
  if (!hashing_.try_acquire_for(std::chrono::seconds(10))) {
    sendPage(x, 503, signInPage("服务器正忙，请稍后再试。", back, name), {{"Retry-After", "5"}});
    return;
  }
  bool ok = false;
  std::string stamp;
  try {
    // The account file is read afresh at each sign-in, so a changed password is seen without a
    // restart. A load or check that throws leaves ok false and is answered as a failed sign-in.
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
    sendPage(x, 401, signInPage("用户名或密码错误。", back, name));
    return;
  }
  throttle_.succeeded(name, address);
  // The stamp stored in the new session is what sessionOf compares later. 303 makes the browser
  // fetch the return path with GET.
  std::string id = sessions_.create(name);
  if (auto session = sessions_.find(id)) session->Set(kPasswordStamp, Variant(stamp));
  logLine("signed in: " + name + " from " + address);
  sendRedirect(x, 303, back, {{"Set-Cookie", cookieHeader(id, false, config_.secureCookie)}});
}

void WebHost::serveSignOut(HttpExchange& x) {
  // Only a plausible id is destroyed; the cookie is cleared in every case.
  if (std::string id = cookieOf(x.request(), kSessionCookie); !id.empty() && id.size() < 64) sessions_.destroy(id);
  sendRedirect(x, 303, std::string(kSignInPath), {{"Set-Cookie", cookieHeader("", true, config_.secureCookie)}});
}

void WebHost::serveHostPage(HttpExchange& x, const HostPage& hostPage,
                            std::shared_ptr<page::Session> session) {
  const HttpRequest& r = x.request();
  std::string body;
  // Only a urlencoded POST body is handed to the page as form data; any other body reaches it
  // empty.
  if (r.method == "POST" && startsWithNoCase(r.header("Content-Type"), "application/x-www-form-urlencoded"))
    body = r.body;
  auto request = std::make_shared<WebRequest>(r, std::move(body));
  // Checked before the page objects exist, so a refused request runs no page code.
  if (!request->valuesAreText()) {
    sendError(x, 400, "A value of this request is not UTF-8 text or holds a NUL byte; it was refused and nothing was changed.");
    return;
  }
  auto response = std::make_shared<WebResponse>(x);
  auto server = std::make_shared<WebServerObject>(config_.siteRoot, request->path());
  std::shared_ptr<page::Application> application;
  // Application state lives in Redis when a store is configured, otherwise in the local store.
  if (redis_)
    application = std::make_shared<page::RedisApplication>(redis_);
  else
    application = std::make_shared<page::ApplicationHandle>(application_);
  page::PageObjects objects{request, response, server, session, application};

  // held is released at the end of this function on every path, the refusal path included.
  std::shared_ptr<void> held;  // what the guard keeps while the page runs
  if (pageGuard_) {
    std::string refusal;
    held = pageGuard_(hostPage, *request, refusal);
    if (!refusal.empty()) {
      // A guard's refusal is answered 409 inside the normal page frame, with a link back to the
      // page's list.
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
      // Properties are set in configuration order, then the methods are called in configuration
      // order.
      std::shared_ptr<Dispatch> object = CreateObject(hostPage.progid);
      for (const auto& [name, value] : hostPage.properties) object->let(name, value);
      for (const auto& method : hostPage.methods) object->call(method);
      object.reset();  // released inside the page, as the server page released it
      response->Write(kPageEpilogue);
    } catch (const page::PageEnd&) {
      // End or Redirect: the page stops here.
    } catch (const std::exception& e) {
      bool missing = false;
      // Only AutomationError with CannotCreateObject counts as a missing component. It gets 501
      // and a link back to the index; any other failure gets 500.
      if (auto* ae = dynamic_cast<const AutomationError*>(&e)) missing = ae->number == err::CannotCreateObject;
      std::string text = missing ? "此页面所需的组件 " + hostPage.progid + " 在本程序中不可用。"
                                 : std::string("页面运行出错：") + e.what();
      logLine("page " + hostPage.path + ": " + e.what());
      // If nothing has gone out yet, the partial output is dropped and the page restarts with the
      // error status. Otherwise the error is appended to what was already sent.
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

void WebHost::serveStatic(HttpExchange& x) {
  const HttpRequest& r = x.request();
  // Static files answer only GET and HEAD, and list those in Allow.
  if (r.method != "GET" && r.method != "HEAD") {
    sendPage(x, 405, messagePage("405", "Only GET and HEAD are allowed here."), {{"Allow", "GET, HEAD"}});
    return;
  }
  StaticTarget t = resolveStatic(config_, r.path);
  switch (t.kind) {
    case StaticTarget::File: {
      // O_CLOEXEC keeps the descriptor out of child processes. From sendFile on, the exchange owns
      // fd; every earlier exit closes it here.
      int fd = ::open(t.physical.c_str(), O_RDONLY | O_CLOEXEC);
      struct stat st {};
      if (fd < 0 || fstat(fd, &st) != 0) {
        if (fd >= 0) ::close(fd);
        sendError(x, 404, "There is no such page.");
        return;
      }
      // Files change rarely: browsers may keep them an hour and ask again with the date.
      std::string modified = httpTime(st.st_mtime);
      HeaderList headers{{"Content-Type", mimeTypeOf(t.physical)}, {"Last-Modified", modified},
                         {"Cache-Control", "max-age=3600"}, {"Accept-Ranges", "bytes"}};
      // What the runs copied from remote sites goes out sandboxed, in place of the site's policy.
      if (t.untrusted)
        for (auto& h : untrustedFileHeaderList(t.physical)) headers.push_back(std::move(h));
      // Only an exact string match with Last-Modified gives 304. Any other date gets the whole
      // file.
      if (r.header("If-Modified-Since") == modified) {
        ::close(fd);
        x.sendWhole(304, headers, "");
        return;
      }
      // A download resumed from where it broke off asks for the rest; one that names an older
      // copy of the file (If-Range) gets the whole file again.
      const auto size = static_cast<std::uint64_t>(st.st_size);
      ByteRange range;
      // A range is honoured only for GET, and only when If-Range is absent or equals the current
      // Last-Modified.
      if (r.method == "GET" && r.hasHeader("Range") && (!r.hasHeader("If-Range") || r.header("If-Range") == modified))
        range = byteRangeOf(r.header("Range"), size);
      if (range.kind == ByteRange::Unsatisfiable) {
        ::close(fd);
        sendPage(x, 416,
                 messagePage("416 " + std::string(statusText(416)), "The requested range lies beyond the end of the file."),
                 {{"Content-Range", "bytes */" + std::to_string(size)}, {"Accept-Ranges", "bytes"}});
        return;
      }
      // Example: for a size-1000 file, with byteRangeOf giving first 100 and last 199, the read
      // starts at 100, 100 bytes go out, and Content-Range reads "bytes 100-199/1000".
      if (range.kind == ByteRange::Part) {
        if (::lseek(fd, static_cast<off_t>(range.first), SEEK_SET) < 0) {
          ::close(fd);
          sendError(x, 500, "The server could not read this file.");
          return;
        }
        headers.emplace_back("Content-Range", "bytes " + std::to_string(range.first) + "-" +
                                                  std::to_string(range.last) + "/" + std::to_string(size));
        x.sendFile(206, headers, fd, range.last - range.first + 1);
        return;
      }
      // No Range, or a range not honoured, sends the whole file with 200.
      x.sendFile(200, headers, fd, size);
      return;
    }
    case StaticTarget::AddSlash:
      // The redirect target is the path with a slash added; the query is not carried.
      sendRedirect(x, 301, r.path + "/");
      return;
    case StaticTarget::Forbidden:
      sendError(x, 403, "This file is not served.");
      return;
    case StaticTarget::NotFound:
      sendError(x, 404, "There is no such page.");
      return;
  }
}

}  // namespace tv::web
