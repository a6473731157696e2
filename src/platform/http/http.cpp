// The libcurl side of platform/http: limits from Settings; each transfer runs on the thread's
// easy handle (thread_handle.h), so a run's next page reuses the open connection to the same site.
#include "platform/http/http.h"

#include "platform/http/thread_handle.h"

#include <algorithm>
#include <cstdio>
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

// State shared with the libcurl callbacks of one transfer.
struct Transfer {
  Settings limits;
  Response* response = nullptr;
  CURL* handle = nullptr;
  std::FILE* file = nullptr;        // set for downloads, else the body goes to response->body
  const ChunkCallback* onChunk = nullptr;
  uint64_t received = 0;
  bool tooLarge = false;
  bool aborted = false;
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

Response perform(const Request& request, Transfer& t) {
  initCurlOnce();
  Response response;
  t.response = &response;
  t.limits = settings();
  // A caller in a hurry may shorten the limits for its own request, never lengthen them.
  if (request.timeoutMs > 0) {
    t.limits.totalTimeoutMs = std::min(t.limits.totalTimeoutMs, request.timeoutMs);
    t.limits.connectTimeoutMs = std::min(t.limits.connectTimeoutMs, request.timeoutMs);
  }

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
  if (headers) curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  if (request.method == "HEAD") curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &onHeader);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &onBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);

  CURLcode rc = curl_easy_perform(h);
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

}  // namespace

Settings settings() {
  std::lock_guard lock(settingsMutex());
  return currentSettings();
}

void setSettings(const Settings& s) {
  std::lock_guard lock(settingsMutex());
  currentSettings() = s;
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
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    Response r;
    r.error = "cannot write " + path;
    return r;
  }
  Transfer t;
  t.file = f;
  t.onChunk = &onChunk;
  Response r = perform(request, t);
  bool closed = std::fclose(f) == 0;
  if (r.completed && !closed) {
    r.completed = false;
    r.error = "cannot write " + path;
  }
  if (!r.completed) std::remove(path.c_str());
  return r;
}

}  // namespace tv::http
