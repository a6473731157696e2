// The five page objects a component class works through: Request, Response, Server,
// Session, Application. Implemented by the in-memory host (memory_host.h) for tests and
// headless runs, and by the web host (platform/web) for real browsers.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/automation/variant.h"

namespace tv::page {

// Thrown by Response::End and Response::Redirect to unwind the page. It deliberately does
// not derive from std::exception, so `catch (const std::exception&)` never swallows it;
// the host catches it at the page boundary.
struct PageEnd {};

class Request {
 public:
  virtual ~Request() = default;
  // Request(key): the query-string value, else the form value; "" when absent. Keys ignore case.
  virtual std::string Item(std::string_view key) const;
  virtual std::string QueryString(std::string_view key) const = 0;
  // The posted field, line breaks kept; "" when absent.
  virtual std::string Form(std::string_view key) const = 0;
  // True when the key is present in the query string / form (even with an empty value).
  virtual bool HasQueryString(std::string_view key) const = 0;
  virtual bool HasForm(std::string_view key) const = 0;
  // "HTTP_REFERER", "SCRIPT_NAME", "REQUEST_METHOD", "REMOTE_ADDR", "HTTP_HOST", ...; "" when unknown.
  virtual std::string ServerVariables(std::string_view name) const = 0;
  // A cookie's value, "" when absent.
  virtual std::string Cookie(std::string_view name) const = 0;
};

class Response {
 public:
  virtual ~Response() = default;
  // Appends text (UTF-8) to the page. Buffered until the first Flush, then sent as written.
  virtual void Write(std::string_view text) = 0;
  // Sends everything written so far to the browser.
  virtual void Flush() = 0;
  // False once the browser has gone.
  virtual bool IsClientConnected() const = 0;
  // Stops the page at once: flushes what was written and throws PageEnd.
  [[noreturn]] virtual void End() = 0;
  // Sends the browser to url and stops the page (throws PageEnd). Before any Flush it
  // discards the buffered output and answers with a redirect status; after a Flush it
  // writes a script that moves the browser.
  [[noreturn]] virtual void Redirect(std::string_view url) = 0;
  // Status line and headers; effective only before the first Flush.
  virtual void SetStatus(int code) = 0;
  virtual void SetContentType(std::string_view type) = 0;
  virtual void AddHeader(std::string_view name, std::string_view value) = 0;
  // Clears the buffered, unsent output.
  virtual void Clear() = 0;
};

// Escapes &, <, >, " (the apostrophe stays as it is, as form fields expect): what
// Server.HTMLEncode does, for code that has no page's Server at hand.
std::string htmlEncode(std::string_view text);

class Server {
 public:
  virtual ~Server() = default;
  // Escapes &, <, >, " (the apostrophe stays as it is, as form fields expect).
  virtual std::string HTMLEncode(std::string_view text) const;
  // Percent-encodes for a query string (space as "+", UTF-8 bytes).
  virtual std::string URLEncode(std::string_view text) const;
  // The physical path of a site path ("/a/b"), a bare name (the current page's folder) or
  // "/" (the site root). "\" is read as "/". A path that climbs above the site root
  // returns "" (refused).
  virtual std::string MapPath(std::string_view path) const = 0;
};

class Session {
 public:
  virtual ~Session() = default;
  // Values by key (letter case ignored); Empty when absent.
  virtual Variant Get(std::string_view key) const = 0;
  virtual void Set(std::string_view key, Variant value) = 0;
  virtual void Remove(std::string_view key) = 0;
  // The session's id ("" when the request has none).
  virtual std::string Id() const = 0;
};

class Application {
 public:
  virtual ~Application() = default;
  // While locked, no other request changes the store. Lock is not re-entrant on purpose:
  // the component always pairs Lock with UnLock around one change.
  virtual void Lock() = 0;
  virtual void UnLock() = 0;
  // Items by key, letter case ignored; Empty when absent. Values come back unchanged.
  virtual Variant Get(std::string_view key) const = 0;
  virtual void Set(std::string_view key, Variant value) = 0;
  // The keys present, in insertion order, with the letter case they were stored with.
  virtual std::vector<std::string> Keys() const = 0;
  virtual void Remove(std::string_view key) = 0;
};

// The five objects of one request. Any slot may be empty (an object created outside a page).
struct PageObjects {
  std::shared_ptr<Request> request;
  std::shared_ptr<Response> response;
  std::shared_ptr<Server> server;
  std::shared_ptr<Session> session;
  std::shared_ptr<Application> application;
};

// The object context of the current call on this thread: what the host set for the
// request being served (the component runtime's object context). Empty outside a page.
const PageObjects& currentPage();
// Sets the current thread's object context for the duration of one request.
class PageScope {
 public:
  explicit PageScope(PageObjects objects);
  ~PageScope();
  PageScope(const PageScope&) = delete;
  PageScope& operator=(const PageScope&) = delete;

 private:
  PageObjects previous_;
};

}  // namespace tv::page
