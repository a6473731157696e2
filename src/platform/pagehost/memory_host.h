// The in-memory host: all five page objects without a web server, for tests and headless
// runs. Set up a request, enter its scope (so currentPage() returns its objects on this
// thread), run the page, then read what was sent and what is still buffered.
//   MemoryHost host;
//   host.setQuery("action=begin&ItemID=3");
//   host.run([] { ... component code ... });   // or: { auto scope = host.enter(); ... }
//   EXPECT_EQ(host.output(), "...");
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/automation/variant.h"
#include "platform/pagehost/buffered_response.h"
#include "platform/pagehost/form_data.h"
#include "platform/pagehost/pagehost.h"
#include "platform/pagehost/stores.h"

namespace tv::page {

// The request side of the in-memory host: everything settable.
class MemoryRequest : public Request {
 public:
  FormData query, form;
  std::map<std::string, std::string> serverVariables;  // names upper-case
  std::map<std::string, std::string> cookies;

  std::string QueryString(std::string_view key) const override { return query.get(key); }
  std::string Form(std::string_view key) const override { return form.get(key); }
  bool HasQueryString(std::string_view key) const override { return query.has(key); }
  bool HasForm(std::string_view key) const override { return form.has(key); }
  std::string ServerVariables(std::string_view name) const override;
  std::string Cookie(std::string_view name) const override;
};

// The response side: records what reached the "browser" and can play one that has gone.
class MemoryResponse : public BufferedResponse {
 public:
  // Everything that reached the browser (the whole body of a finished unflushed page too).
  const std::string& sent() const { return sent_; }
  // The head as it was sent ("" fields until something was sent).
  const ResponseHead& sentHead() const { return sentHead_; }
  // True when the output was streamed (a Flush happened).
  bool streamed() const { return streamed_; }
  // From now on writes fail and IsClientConnected is False.
  void disconnect() { gone_ = true; setDisconnected(); }
  // Called with each streamed piece as it reaches the "browser" (a headless run watches
  // the page as it streams).
  std::function<void(std::string_view)> onStream;

 protected:
  bool sendStreamHead(const ResponseHead& head) override;
  bool sendChunk(std::string_view bytes) override;
  void endStream() override {}
  bool sendWhole(const ResponseHead& head, std::string_view body) override;

 private:
  std::string sent_;
  ResponseHead sentHead_;
  bool streamed_ = false;
  bool gone_ = false;
};

// Server.MapPath against a configurable site root and current page.
class MemoryServer : public Server {
 public:
  std::string siteRoot = "/tmp/tolvamer-site";        // physical folder of the site
  std::string pagePath = "/admin/Admin_ArticleGather.asp";  // site path of the current page
  std::string MapPath(std::string_view path) const override;
};

class MemoryHost {
 public:
  // A host with its own Application store (tests stay independent) ...
  MemoryHost();
  // ... or one sharing a store (several hosts playing requests of one process).
  explicit MemoryHost(std::shared_ptr<ApplicationStore> application);
  ~MemoryHost();

  // ---- the request -----------------------------------------------------------------
  // Replaces the query string ("a=1&b=2", url-encoded).
  void setQuery(std::string_view query);
  // Replaces the posted form (url-encoded body) and makes the request a POST.
  void setForm(std::string_view body);
  // Sets one field (plain text, no encoding).
  void setQueryValue(std::string_view key, std::string value);
  void setFormValue(std::string_view key, std::string value);
  // Sets a server variable ("HTTP_REFERER" ...); names are upper-cased.
  void setServerVariable(std::string_view name, std::string value);
  void setCookie(std::string name, std::string value);
  // The physical site root folder and the site path of the current page.
  void setSiteRoot(std::string physicalFolder);
  void setPagePath(std::string sitePath);
  // Watches every piece streamed by this and later requests as it is sent.
  void setStreamObserver(std::function<void(std::string_view)> observer);
  // Plays a browser that has gone away (true) or is there (false).
  void setClientGone(bool gone);
  // Fixes now() and timer() for the time-dependent rules; nullopt returns to the real clock.
  // The clock is process-wide; the destructor returns it to the real clock if it was set here.
  void setClock(std::optional<Date> fixed);
  // Starts a new request of the same user: query, form, output cleared; the Session, the
  // Application, cookies, site root and page path kept.
  void newRequest();

  // ---- running a page --------------------------------------------------------------------
  // The five objects of the current request.
  PageObjects objects() const;
  // Makes them this thread's current page until the scope ends.
  PageScope enter() const { return PageScope(objects()); }
  // Runs page inside the scope, stops it quietly at End/Redirect (PageEnd), then finishes
  // the response. Other exceptions propagate after the response is finished.
  void run(const std::function<void()>& page);

  // ---- what happened ---------------------------------------------------------------------
  // What reached the browser.
  std::string sent() const { return response_->sent(); }
  // Written but not yet sent.
  std::string buffered() const { return response_->buffered(); }
  // sent() + buffered(): the page as the browser would see it after the page ends.
  std::string output() const { return sent() + buffered(); }
  // The target of a Redirect, "" when none.
  std::string redirectedTo() const { return response_->redirectTarget(); }
  // The status as it stands (302 after a Redirect before any Flush).
  int status() const { return response_->head().status; }
  // True when the last run() stopped through End or Redirect.
  bool ended() const { return ended_; }

  // ---- direct access -----------------------------------------------------------------------
  MemoryRequest& request() { return *request_; }
  MemoryResponse& response() { return *response_; }
  MemoryServer& server() { return *server_; }
  MemorySession& session() { return *session_; }
  Application& application() { return *application_; }
  const std::shared_ptr<ApplicationStore>& applicationStore() const { return store_; }

 private:
  std::shared_ptr<ApplicationStore> store_;
  std::shared_ptr<MemoryRequest> request_;
  std::shared_ptr<MemoryResponse> response_;
  std::shared_ptr<MemoryServer> server_;
  std::shared_ptr<MemorySession> session_;
  std::shared_ptr<ApplicationHandle> application_;
  bool gone_ = false;
  bool ended_ = false;
  bool clockSet_ = false;
  std::function<void(std::string_view)> observer_;
};

}  // namespace tv::page
