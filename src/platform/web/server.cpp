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
#include "platform/web/accounts.h"
#include "platform/web/page_list.h"
#include "platform/web/signin_page.h"
#include "platform/web/static_files.h"
#include "platform/web/web_request.h"

namespace tv::web {

namespace {

std::mutex gLogMutex;

int beginRequest(mg_connection* conn) {
  auto* host = static_cast<WebHost*>(mg_get_request_info(conn)->user_data);
  return host->handle(conn);
}

// Sends a complete response of our own.
void sendPage(mg_connection* conn, int status, std::string_view body,
              const std::vector<std::pair<std::string, std::string>>& headers = {},
              std::string_view type = "text/html; charset=utf-8") {
  mg_response_header_start(conn, status);
  mg_response_header_add(conn, "Content-Type", std::string(type).c_str(), -1);
  std::string len = std::to_string(body.size());
  mg_response_header_add(conn, "Content-Length", len.c_str(), -1);
  mg_response_header_add(conn, "Cache-Control", "no-store", -1);
  mg_response_header_add(conn, "X-Content-Type-Options", "nosniff", -1);
  mg_response_header_add(conn, "X-Frame-Options", "SAMEORIGIN", -1);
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

std::string cookieHeader(const std::string& id, bool expire) {
  std::string c = std::string(kSessionCookie) + "=" + id + "; Path=/; HttpOnly; SameSite=Strict";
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
  return std::string(requested);
}

WebHost::WebHost(SiteConfig config, std::shared_ptr<page::ApplicationStore> application)
    : config_(std::move(config)),
      application_(application ? std::move(application) : page::ApplicationStore::processWide()),
      sessions_(std::chrono::minutes(config_.sessionMinutes)) {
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
  const char* options[] = {"listening_ports",    listen.c_str(),
                           "num_threads",        threads.c_str(),
                           "request_timeout_ms", "60000",
                           "enable_keep_alive",  "yes",
                           "max_request_size",   "65536",
                           nullptr};
  mg_callbacks callbacks{};
  callbacks.begin_request = beginRequest;
  mg_init_library(0);
  char errtext[256] = "";
  unsigned errcode = 0;
  mg_error_data err{&errcode, errtext, sizeof errtext};
  mg_init_data init{&callbacks, this, options};
  ctx_ = mg_start2(&init, &err);
  if (!ctx_) throw std::runtime_error("cannot listen on " + listen + ": " + errtext);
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
}

void WebHost::stop() {
  if (!ctx_) return;
  mg_stop(ctx_);
  ctx_ = nullptr;
}

std::shared_ptr<page::Session> WebHost::sessionOf(mg_connection* conn) {
  const char* cookie = mg_get_header(conn, "Cookie");
  if (!cookie) return nullptr;
  char id[64];
  if (mg_get_cookie(cookie, std::string(kSessionCookie).c_str(), id, sizeof id) <= 0) return nullptr;
  return sessions_.find(id);
}

int WebHost::handle(mg_connection* conn) {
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
    if (startsWithNoCase(path, kSignInPath) && path.size() == kSignInPath.size()) {
      serveSignIn(conn, method);
      return 200;
    }
    if (startsWithNoCase(path, kSignOutPath) && path.size() == kSignOutPath.size()) {
      serveSignOut(conn);
      return 302;
    }
    const HostPage* hostPage = config_.findPage(path);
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
  if (!readBody(conn, 16384, body)) {
    sendError(conn, 413, "The sign-in form was too large.");
    return;
  }
  auto form = page::FormData::parse(body);
  std::string name = form.get("name").substr(0, 64), password = form.get("password");
  std::string back = safeReturnPath(form.get("return"));
  std::string address = ri->remote_addr;

  if (int wait = throttle_.waitSeconds(name, address); wait > 0) {
    sendPage(conn, 429, signInPage("登录失败次数过多，请 " + std::to_string(wait) + " 秒后再试。", back, name),
             {{"Retry-After", std::to_string(wait)}});
    return;
  }
  bool ok = false;
  try {
    ok = AccountFile::load(config_.passwordFile).check(name, password);
  } catch (const std::exception& e) {
    logLine(std::string("sign-in: ") + e.what());
  }
  if (!ok) {
    throttle_.failed(name, address);
    std::string shown = name.substr(0, 64);
    for (char& ch : shown)
      if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f) ch = '?';  // keep the log one line per event
    logLine("sign-in failed for '" + shown + "' from " + address);
    sendPage(conn, 401, signInPage("用户名或密码错误。", back, name));
    return;
  }
  throttle_.succeeded(name, address);
  std::string id = sessions_.create(name);
  logLine("signed in: " + name + " from " + address);
  sendRedirect(conn, 303, back, {{"Set-Cookie", cookieHeader(id, false)}});
}

void WebHost::serveSignOut(mg_connection* conn) {
  const char* cookie = mg_get_header(conn, "Cookie");
  char id[64];
  if (cookie && mg_get_cookie(cookie, std::string(kSessionCookie).c_str(), id, sizeof id) > 0) sessions_.destroy(id);
  sendRedirect(conn, 303, std::string(kSignInPath), {{"Set-Cookie", cookieHeader("", true)}});
}

void WebHost::serveHostPage(mg_connection* conn, const HostPage& hostPage,
                            std::shared_ptr<page::Session> session) {
  const mg_request_info* ri = mg_get_request_info(conn);
  std::string body;
  if (std::string_view(ri->request_method) == "POST") {
    if (!readBody(conn, config_.maxBodyBytes, body)) {
      sendError(conn, 413, "The form is larger than this server accepts (max_body_bytes).");
      return;
    }
    const char* type = mg_get_header(conn, "Content-Type");
    if (!type || !startsWithNoCase(type, "application/x-www-form-urlencoded")) body.clear();
  }
  auto request = std::make_shared<WebRequest>(conn, std::move(body));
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
                         "X-Content-Type-Options: nosniff\r\n");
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
