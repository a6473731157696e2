// The in-memory host: all five page objects without a web server.
#include "platform/pagehost/memory_host.h"

#include "platform/automation/convert.h"
#include "platform/pagehost/site_path.h"
#include "platform/text/strings.h"

namespace tv::page {

// setServerVariable stores names upper-case, so the lookup upper-cases too: "http_host" finds
// HTTP_HOST.
std::string MemoryRequest::ServerVariables(std::string_view name) const {
  auto it = serverVariables.find(text::UCase(name));
  return it == serverVariables.end() ? "" : it->second;
}

// Unlike form keys and server variables, cookie names match with exact letter case.
std::string MemoryRequest::Cookie(std::string_view name) const {
  auto it = cookies.find(std::string(name));
  return it == cookies.end() ? "" : it->second;
}

bool MemoryResponse::sendStreamHead(const ResponseHead& head) {
  // After disconnect every transport call fails, and BufferedResponse turns that failure into
  // connected_ = false.
  if (gone_) return false;
  sentHead_ = head;
  streamed_ = true;
  return true;
}

bool MemoryResponse::sendChunk(std::string_view bytes) {
  if (gone_) return false;
  sent_.append(bytes);
  // Only chunks reach onStream; a page finished without a Flush goes out through sendWhole, which
  // the observer never sees.
  if (onStream) onStream(bytes);
  return true;
}

bool MemoryResponse::sendWhole(const ResponseHead& head, std::string_view body) {
  if (gone_) return false;
  sentHead_ = head;
  sent_.append(body);
  return true;
}

std::string MemoryServer::MapPath(std::string_view path) const { return mapSitePath(siteRoot, pagePath, path); }

MemoryHost::MemoryHost() : MemoryHost(std::make_shared<ApplicationStore>()) {}

MemoryHost::MemoryHost(std::shared_ptr<ApplicationStore> application)
    : store_(std::move(application)),
      server_(std::make_shared<MemoryServer>()),
      session_(std::make_shared<MemorySession>("memory-session")) {
  // Built in the body because request_ is declared before server_, so in the initialiser list
  // server_ would not yet exist when SCRIPT_NAME is read from it.
  request_ = std::make_shared<MemoryRequest>();
  request_->serverVariables["REQUEST_METHOD"] = "GET";
  request_->serverVariables["SCRIPT_NAME"] = server_->pagePath;
  request_->serverVariables["REMOTE_ADDR"] = "127.0.0.1";
  request_->serverVariables["HTTP_HOST"] = "localhost";
  response_ = std::make_shared<MemoryResponse>();
  application_ = std::make_shared<ApplicationHandle>(store_);
}

MemoryHost::~MemoryHost() {
  // The clock is reset only when this host fixed it, so a host that never called setClock leaves
  // the process-wide clock alone.
  if (clockSet_) setClockForTesting(std::nullopt);
}

void MemoryHost::setQuery(std::string_view query) {
  request_->query = FormData::parse(query);
  // QUERY_STRING keeps the raw encoded text, while query holds the decoded fields.
  request_->serverVariables["QUERY_STRING"] = std::string(query);
}

void MemoryHost::setForm(std::string_view body) {
  request_->form = FormData::parse(body);
  request_->serverVariables["REQUEST_METHOD"] = "POST";
}

// Unlike setQuery, this leaves QUERY_STRING unchanged.
void MemoryHost::setQueryValue(std::string_view key, std::string value) { request_->query.set(key, std::move(value)); }

void MemoryHost::setFormValue(std::string_view key, std::string value) {
  request_->form.set(key, std::move(value));
  request_->serverVariables["REQUEST_METHOD"] = "POST";
}

void MemoryHost::setServerVariable(std::string_view name, std::string value) {
  request_->serverVariables[text::UCase(name)] = std::move(value);
}

void MemoryHost::setCookie(std::string name, std::string value) { request_->cookies[std::move(name)] = std::move(value); }

void MemoryHost::setSiteRoot(std::string physicalFolder) { server_->siteRoot = std::move(physicalFolder); }

void MemoryHost::setPagePath(std::string sitePath) {
  // SCRIPT_NAME and server_->pagePath are kept equal, so MapPath on a bare name and code that
  // reads SCRIPT_NAME agree on the current page.
  request_->serverVariables["SCRIPT_NAME"] = sitePath;
  server_->pagePath = std::move(sitePath);
}

void MemoryHost::setClientGone(bool gone) {
  gone_ = gone;
  // Passing false does not reconnect the current response; only the responses made by later
  // newRequest calls start connected.
  if (gone) response_->disconnect();
}

void MemoryHost::setClock(std::optional<Date> fixed) {
  setClockForTesting(fixed);
  clockSet_ = fixed.has_value();
}

void MemoryHost::setStreamObserver(std::function<void(std::string_view)> observer) {
  observer_ = std::move(observer);
  // observer_ is kept so that newRequest can hand it to each later response.
  response_->onStream = observer_;
}

void MemoryHost::newRequest() {
  auto next = std::make_shared<MemoryRequest>();
  // Cookies carry over, and REMOTE_ADDR and HTTP_HOST are copied so values set on the last request
  // survive; other variables such as HTTP_REFERER are dropped.
  next->cookies = request_->cookies;
  next->serverVariables["REQUEST_METHOD"] = "GET";
  next->serverVariables["SCRIPT_NAME"] = server_->pagePath;
  next->serverVariables["REMOTE_ADDR"] = request_->ServerVariables("REMOTE_ADDR");
  next->serverVariables["HTTP_HOST"] = request_->ServerVariables("HTTP_HOST");
  request_ = std::move(next);
  response_ = std::make_shared<MemoryResponse>();
  response_->onStream = observer_;
  // While the host plays a gone browser, each new response starts disconnected.
  if (gone_) response_->disconnect();
  // A fresh handle, so a Lock the last request forgot is released with it.
  application_ = std::make_shared<ApplicationHandle>(store_);
  ended_ = false;
}

PageObjects MemoryHost::objects() const {
  return PageObjects{request_, response_, server_, session_, application_};
}

void MemoryHost::run(const std::function<void()>& page) {
  // Reset so ended() describes only this run.
  ended_ = false;
  {
    // The PageScope ends with this block, restoring the thread's previous objects before the lock
    // release and finish below.
    auto scope = enter();
    try {
      page();
    } catch (const PageEnd&) {
      ended_ = true;
    } catch (...) {
      // The response is finished before the exception propagates, so output written so far is
      // still sent.
      response_->finish();
      throw;
    }
  }
  // A lock the page forgot is released when the page ends.
  application_->UnLock();
  // Sends the 302, the whole buffered page, or the last chunk and the stream end, depending on
  // whether the page flushed.
  response_->finish();
}

}  // namespace tv::page
