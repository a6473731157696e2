// The libcurl side of platform/http: limits from Settings; each transfer runs on the thread's
// easy handle (thread_handle.h), so a run's next page reuses the open connection to the same site.
#include "platform/http/http.h"

#include "platform/http/host_pace.h"
#include "platform/http/host_slots.h"
#include "platform/http/retry.h"
#include "platform/http/thread_handle.h"
#include "platform/http/trust.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <ctime>
#include <optional>
#include <memory>
#include <mutex>

namespace tv::http {

namespace {

std::mutex& settingsMutex() {
  static std::mutex m;
  return m;
}

Settings& currentSettings() {
  static Settings s;
  return s;
}

bool sameNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

std::string_view trimSpaces(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

// State shared with the libcurl callbacks of one try.
struct Transfer {
  Settings limits;
  Response* response = nullptr;
  CURL* handle = nullptr;
  std::FILE* file = nullptr;        // set for downloads, else the body goes to response->body
  const ChunkCallback* onChunk = nullptr;
  bool lastTry = true;              // false: a 429 or 5xx will be asked again, its body is dropped
  uint64_t received = 0;
  bool tooLarge = false;
  bool aborted = false;
  CURLcode result = CURLE_OK;
  long answerMs = 0;                // until the answer began, or until the try gave up
};

size_t onHeader(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t n = size * count;
  std::string_view line(data, n);
  // Each response of a redirect chain starts with its status line; keep only the last one's headers.
  if (line.starts_with("HTTP/")) {
    t->response->headers.clear();
    return n;
  }
  auto colon = line.find(':');
  if (colon != std::string_view::npos)
    t->response->headers.emplace_back(std::string(trimSpaces(line.substr(0, colon))),
                                      std::string(trimSpaces(line.substr(colon + 1))));
  return n;
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t n = size * count;
  if (!t->lastTry) {
    long code = 0;
    curl_easy_getinfo(t->handle, CURLINFO_RESPONSE_CODE, &code);
    if (retryableStatus(code)) return n;  // this answer is asked again: nobody sees its body
  }
  if (t->received + n > t->limits.maxBodyBytes) {
    t->tooLarge = true;
    return 0;  // makes libcurl stop with CURLE_WRITE_ERROR
  }
  t->received += n;
  if (t->file) {
    if (std::fwrite(data, 1, n, t->file) != n) return 0;
  } else {
    t->response->body.append(data, n);
  }
  if (t->onChunk && *t->onChunk) {
    // The announced length of the final response; -1 when the server did not say.
    curl_off_t total = -1;
    curl_easy_getinfo(t->handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &total);
    if (!(*t->onChunk)(t->received, total > 0 ? static_cast<uint64_t>(total) : 0)) {
      t->aborted = true;
      return 0;
    }
  }
  return n;
}

// One try of the request.
Response performOnce(const Request& request, Transfer& t) {
  Response response;
  t.response = &response;
  t.received = 0;
  t.tooLarge = t.aborted = false;
  t.result = CURLE_OK;

  HandleLease lease;
  CURL* h = lease.get();
  if (!h) {
    response.error = "cannot create a transfer";
    return response;
  }
  t.handle = h;
  char errbuf[CURL_ERROR_SIZE] = {0};

  curl_slist* list = nullptr;
  for (const auto& [k, v] : request.headers) list = curl_slist_append(list, (k + ": " + v).c_str());
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(list, &curl_slist_free_all);

  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, t.limits.maxRedirects > 0 ? 1L : 0L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, t.limits.maxRedirects);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, t.limits.connectTimeoutMs);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, t.limits.totalTimeoutMs);
  curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(h, CURLOPT_USERAGENT, t.limits.userAgent.c_str());
  curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(t.limits.maxBodyBytes));
  if (!t.limits.proxy.empty()) curl_easy_setopt(h, CURLOPT_PROXY, t.limits.proxy.c_str());
  applyTrust(h, t.limits.caFile);
  if (headers) curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  if (request.method == "HEAD") curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &onHeader);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &onBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);

  CURLcode rc = curl_easy_perform(h);
  t.result = rc;
  curl_off_t answerUs = 0;
  curl_easy_getinfo(h, CURLINFO_STARTTRANSFER_TIME_T, &answerUs);
  if (answerUs <= 0) curl_easy_getinfo(h, CURLINFO_TOTAL_TIME_T, &answerUs);
  t.answerMs = static_cast<long>(answerUs / 1000);
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  response.status = status;
  if (rc == CURLE_OK) {
    response.completed = true;
    return response;
  }
  if (t.tooLarge || rc == CURLE_FILESIZE_EXCEEDED)
    response.error = "the response is larger than " + std::to_string(t.limits.maxBodyBytes) + " bytes";
  else if (t.aborted)
    response.error = "the transfer was aborted";
  else
    response.error = errbuf[0] ? errbuf : curl_easy_strerror(rc);
  response.body.clear();
  return response;
}

// Whether a try's outcome is worth another, and what wait the server asked for.
bool passingFailure(const Response& r, const Transfer& t, std::optional<long>& serverAskedMs) {
  serverAskedMs.reset();
  if (r.completed) {
    if (!retryableStatus(r.status)) return false;
    serverAskedMs = retryAfterMs(r.header("Retry-After"), std::time(nullptr));
    return true;
  }
  // Once body bytes went to a file or a progress callback, another try would repeat them.
  if ((t.file || (t.onChunk && *t.onChunk)) && t.received > 0) return false;
  return !t.tooLarge && !t.aborted && transientError(t.result);
}

// The request, tried again after passing failures. before() runs ahead of each try (a
// download empties its file there); false from it ends the tries with that error.
Response perform(const Request& request, Transfer& t, const std::function<std::string()>& before = {}) {
  initCurlOnce();
  t.limits = settings();
  // A caller in a hurry may shorten the limits for its own request, never lengthen them.
  if (request.timeoutMs > 0) {
    t.limits.totalTimeoutMs = std::min(t.limits.totalTimeoutMs, request.timeoutMs);
    t.limits.connectTimeoutMs = std::min(t.limits.connectTimeoutMs, request.timeoutMs);
  }
  Retrier retrier(t.limits);
  std::string host = hostKey(request.url);
  for (;;) {
    retrier.startTry();
    t.lastTry = retrier.lastTry();
    Response r;
    std::optional<long> asked;
    bool passing = false;
    if (std::string problem = before ? before() : ""; !problem.empty()) {
      r.error = problem;
    } else {
      HostSlots::Slot slot = processHostSlots().acquire(host, t.limits.maxPerHost);
      r = performOnce(request, t);
      passing = passingFailure(r, t, asked);
      // The pause of the run before its next request to this host follows how it answered.
      processHostPace().answered(host, r.status, t.answerMs,
                                 r.completed ? retryAfterMs(r.header("Retry-After"), std::time(nullptr)) : std::nullopt);
    }
    if (!passing || !retrier.again(asked)) {
      r.tries = retrier.tries();
      r.pausedMs = retrier.pausedMs();
      return r;
    }
  }
}

}  // namespace

Settings settings() {
  std::lock_guard lock(settingsMutex());
  return currentSettings();
}

void setSettings(const Settings& s) {
  std::lock_guard lock(settingsMutex());
  currentSettings() = s;
}

long long fileDeadlineMs(const Settings& limits, int64_t announced) {
  long long floor = std::max<long long>(0, limits.fileDeadlineMs);
  if (announced <= 0 || limits.fileDeadlineBytesPerSecond == 0) return floor;
  // Whole milliseconds, rounded up; a size that would overflow the product gets its share
  // computed in seconds first.
  const auto size = static_cast<unsigned long long>(announced);
  const unsigned long long rate = limits.fileDeadlineBytesPerSecond;
  unsigned long long ms = size <= ULLONG_MAX / 1000 ? (size * 1000 + rate - 1) / rate : (size / rate + 1) * 1000;
  return std::max<long long>(floor, static_cast<long long>(std::min<unsigned long long>(ms, LLONG_MAX)));
}

namespace {

// Lock-free, so a signal handler may set it.
std::atomic<bool> gTransfersStopped{false};
static_assert(std::atomic<bool>::is_always_lock_free);

}  // namespace

void stopTransfers() noexcept { gTransfersStopped.store(true); }

bool transfersStopped() noexcept { return gTransfersStopped.load(); }

void allowTransfers() noexcept { gTransfersStopped.store(false); }

std::string programUserAgent(std::string_view contact) {
  std::string agent = "tolvamer/" + std::string(kVersion);
  if (!contact.empty()) agent += " (+" + std::string(contact) + ")";
  return agent;
}

std::string contactProblem(std::string_view contact) {
  if (contact.size() > 200) return "must be at most 200 characters";
  // It goes into a request header, inside a comment of the user agent.
  for (char c : contact)
    if (c < 0x20 || c > 0x7e || c == '(' || c == ')' || c == '\\')
      return "must be printable ASCII without parentheses or backslashes (\"mailto:web@example.org\")";
  return "";
}

std::string proxyProblem(std::string_view proxy) {
  std::string text(proxy);
  if (text.find("://") == std::string::npos) text = "http://" + text;
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), &curl_url_cleanup);
  if (!u || curl_url_set(u.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
    return "must be an address such as \"http://proxy.example:3128\"";
  char* scheme = nullptr;
  char* host = nullptr;
  curl_url_get(u.get(), CURLUPART_SCHEME, &scheme, 0);
  curl_url_get(u.get(), CURLUPART_HOST, &host, 0);
  std::string s = scheme ? scheme : "", h = host ? host : "";
  curl_free(scheme);
  curl_free(host);
  if (s != "http" && s != "https" && s != "socks4" && s != "socks4a" && s != "socks5" && s != "socks5h")
    return "must use http, https, socks4, socks4a, socks5 or socks5h";
  if (h.empty()) return "must name a host";
  return "";
}

std::string Response::header(std::string_view name) const {
  std::string found;
  for (const auto& [k, v] : headers)
    if (sameNoCase(k, name)) found = v;
  return found;
}

Response send(const Request& request) {
  Transfer t;
  return perform(request, t);
}

Response download(const Request& request, const std::string& path, const ChunkCallback& onChunk) {
  Transfer t;
  t.onChunk = &onChunk;
  // Every try starts from an empty file, so nothing of an answer asked again stays in it.
  auto reopen = [&]() -> std::string {
    if (t.file) std::fclose(t.file);
    t.file = std::fopen(path.c_str(), "wb");
    return t.file ? "" : "cannot write " + path;
  };
  Response r = perform(request, t, reopen);
  bool closed = !t.file || std::fclose(t.file) == 0;
  if (r.completed && !closed) {
    r.completed = false;
    r.error = "cannot write " + path;
  }
  if (!r.completed) std::remove(path.c_str());
  return r;
}

}  // namespace tv::http
