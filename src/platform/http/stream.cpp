// Stream on libcurl's multi interface: the thread's easy handle is driven only while the
// caller asks for bytes, so the caller's pace sets the transfer's. Body bytes go straight into
// the caller's buffer while a read waits for them; the rest wait in a small buffer, and
// beyond kPauseAt the transfer is paused until the caller has taken them. Retries happen in
// open() only, before any body byte reached the caller.
#include "platform/http/stream.h"

#include <chrono>
#include <cstring>
#include <ctime>
#include <optional>

#include "platform/http/host_slots.h"
#include "platform/http/retry.h"
#include "platform/http/thread_handle.h"
#include "platform/http/trust.h"

namespace tv::http {

namespace {

// Bytes held before the transfer is paused; one libcurl chunk more may come on top.
constexpr size_t kPauseAt = 64 * 1024;
// libcurl's receive buffer (its chunk size): large enough that a fast link costs few system
// calls and callbacks, as curl's own tool does.
constexpr long kReceiveBuffer = 128 * 1024;

// The thread's multi handle: the connections it keeps open serve the thread's next stream
// to the same server (an address lookup followed by the download, for example).
struct ThreadMulti {
  ~ThreadMulti() {
    if (multi) curl_multi_cleanup(multi);
  }
  CURLM* multi = nullptr;
};

CURLM* threadMulti() {
  thread_local ThreadMulti t;
  if (!t.multi) t.multi = curl_multi_init();
  return t.multi;
}

// A header's value in a head (name letter case ignored); "" when absent.
std::string headerValue(const std::vector<std::string>& head, std::string_view name) {
  for (const auto& line : head) {
    if (line.size() <= name.size() || line[name.size()] != ':') continue;
    if (strncasecmp(line.c_str(), std::string(name).c_str(), name.size()) != 0) continue;
    size_t at = name.size() + 1;
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
    return line.substr(at);
  }
  return "";
}

std::string schemeOf(const std::string& url) {
  auto colon = url.find("://");
  std::string s = colon == std::string::npos ? "" : url.substr(0, colon);
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return s;
}

}  // namespace

struct Stream::State {
  HostSlots::Slot slot;  // declared first: given back only after the handle is gone
  std::optional<HandleLease> lease;
  CURL* easy = nullptr;
  CURLM* multi = nullptr;
  curl_slist* headers = nullptr;
  char errbuf[CURL_ERROR_SIZE] = {0};
  bool ftp = false;
  bool follow = true;

  std::vector<std::string> head;        // the head being received, then the final one
  std::vector<std::string> finalHead;   // the last complete head
  bool headDone = false;                // the final response's head is complete
  bool bodyStarted = false;
  bool paused = false;
  bool done = false;
  CURLcode result = CURLE_OK;
  std::string error;

  uint64_t received = 0;  // body bytes that arrived
  std::chrono::steady_clock::time_point lastByte{};  // when the last of them came
  std::string pending;  // body bytes not yet read
  size_t taken = 0;     // bytes of pending already handed over
  char* dest = nullptr;  // while a read waits with pending empty: where its bytes go
  size_t room = 0;       // bytes dest still takes

  size_t available() const { return pending.size() - taken; }

  static size_t onHeader(char* data, size_t size, size_t count, void* user) {
    auto* s = static_cast<State*>(user);
    size_t n = size * count;
    if (s->ftp) return n;  // FTP server replies, not a head
    std::string line(data, n);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (line.starts_with("HTTP/")) {
      s->head.clear();
      s->head.push_back(line);
      return n;
    }
    if (!line.empty()) {
      s->head.push_back(line);
      return n;
    }
    // The blank line ends a head. A redirect libcurl goes on to follow is not the final one.
    s->finalHead = s->head;
    long code = 0;
    curl_easy_getinfo(s->easy, CURLINFO_RESPONSE_CODE, &code);
    bool hasLocation = false;
    for (const auto& h : s->head)
      if (h.size() > 9 && strncasecmp(h.c_str(), "location:", 9) == 0) hasLocation = true;
    bool followed = s->follow && hasLocation && code >= 300 && code < 400 && code != 304;
    if (!followed) s->headDone = true;
    return n;
  }

  static size_t onBody(char* data, size_t size, size_t count, void* user) {
    auto* s = static_cast<State*>(user);
    size_t n = size * count;
    s->bodyStarted = true;
    // dest has room only while pending is empty, so the order of the bytes holds.
    size_t direct = std::min(n, s->room);
    if (direct == 0 && s->available() >= kPauseAt) {
      s->paused = true;
      return CURL_WRITEFUNC_PAUSE;
    }
    s->received += n;
    s->lastByte = std::chrono::steady_clock::now();
    if (direct > 0) {
      std::memcpy(s->dest, data, direct);
      s->dest += direct;
      s->room -= direct;
      if (direct == n) return n;
    }
    if (s->taken > 0 && s->taken >= s->pending.size() / 2) {
      s->pending.erase(0, s->taken);
      s->taken = 0;
    }
    s->pending.append(data + direct, n - direct);
    return n;
  }

  // Lets libcurl move what it can without waiting, and notes the end of the transfer.
  void perform() {
    int running = 0;
    curl_multi_perform(multi, &running);
    int left = 0;
    while (CURLMsg* m = curl_multi_info_read(multi, &left)) {
      if (m->msg != CURLMSG_DONE) continue;
      State* owner = nullptr;
      curl_easy_getinfo(m->easy_handle, CURLINFO_PRIVATE, reinterpret_cast<char**>(&owner));
      if (owner) {
        owner->done = true;
        owner->result = m->data.result;
      }
    }
  }

  // Waits briefly for the socket.
  void wait() { curl_multi_poll(multi, nullptr, 0, 200, nullptr); }

  void resume() {
    if (!paused) return;
    paused = false;
    curl_easy_pause(easy, CURLPAUSE_CONT);  // may hand over the held chunk at once
  }

  void finishError() {
    if (done && result != CURLE_OK && error.empty())
      error = errbuf[0] ? errbuf : curl_easy_strerror(result);
  }

  ~State() {
    if (easy && multi) curl_multi_remove_handle(multi, easy);
    if (headers) curl_slist_free_all(headers);
  }
};

Stream::Stream() = default;
Stream::~Stream() = default;

bool Stream::open(const StreamRequest& request) {
  close();
  Settings limits = settings();
  limits_ = limits;
  keepGoing_ = request.keepGoing;
  started_ = std::chrono::steady_clock::now();
  readSince_ = {};
  ending_ = Ending::None;
  // Until the server announces a size, the shortest deadline applies.
  deadlineMs_ = fileDeadlineMs(limits, 0);
  Retrier retrier(limits);
  std::string host = hostKey(request.url);
  for (;;) {
    retrier.startTry();
    HostSlots::Slot slot = processHostSlots().acquire(host, limits.maxPerHost);
    bool answered = openOnce(request, limits, std::move(slot));
    // Nothing of the body has been read yet, so another try repeats nothing.
    std::optional<long> asked;
    bool passing;
    if (answered) {
      passing = retryableStatus(status());
      if (passing) asked = retryAfterMs(headerValue(s_->finalHead, "Retry-After"), std::time(nullptr));
    } else {
      passing = transientError(s_->result);
    }
    if (!passing || retrier.lastTry()) {
      if (answered) deadlineMs_ = fileDeadlineMs(limits, contentLength());
      return answered;
    }
    std::string why = s_->error;
    close();  // the host's place is free during the pause
    if (!retrier.again(asked)) {
      s_ = std::make_unique<State>();
      s_->error = why;
      return false;
    }
  }
}

bool Stream::openOnce(const StreamRequest& request, const Settings& limits, HostSlots::Slot slot) {
  auto s = std::make_unique<State>();
  s->slot = std::move(slot);
  s->lease.emplace();
  s->easy = s->lease->get();
  s->multi = threadMulti();
  if (!s->easy || !s->multi) {
    s->error = "cannot create a transfer";
    s_ = std::move(s);
    return false;
  }
  CURL* h = s->easy;
  std::string scheme = schemeOf(request.url);
  s->ftp = scheme == "ftp";
  s->follow = request.followRedirects && !s->ftp;
  for (const auto& [k, v] : request.headers) s->headers = curl_slist_append(s->headers, (k + ": " + v).c_str());

  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(h, CURLOPT_PRIVATE, s.get());
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, s->errbuf);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https,ftp");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, s->follow && limits.maxRedirects > 0 ? 1L : 0L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, limits.maxRedirects);
  if (scheme == "http" || scheme == "https") curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, scheme.c_str());
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, limits.connectTimeoutMs);
  // A stalled server ends the transfer; a slow one that still moves does not.
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, std::max(1L, (limits.lowSpeedTimeoutMs + 999) / 1000));
  curl_easy_setopt(h, CURLOPT_BUFFERSIZE, kReceiveBuffer);
  if (!limits.proxy.empty()) curl_easy_setopt(h, CURLOPT_PROXY, limits.proxy.c_str());
  applyTrust(h, limits.caFile);
  curl_easy_setopt(h, CURLOPT_USERAGENT,
                   request.userAgent.empty() ? limits.userAgent.c_str() : request.userAgent.c_str());
  if (s->headers) curl_easy_setopt(h, CURLOPT_HTTPHEADER, s->headers);
  if (s->ftp) {
    curl_easy_setopt(h, CURLOPT_USERNAME, request.userName.c_str());
    curl_easy_setopt(h, CURLOPT_PASSWORD, request.password.c_str());
    curl_easy_setopt(h, CURLOPT_FTP_USE_EPSV, 1L);  // passive; falls back to PASV
    curl_easy_setopt(h, CURLOPT_TRANSFERTEXT, 0L);  // binary
  }
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &State::onHeader);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, s.get());
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &State::onBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, s.get());
  if (curl_multi_add_handle(s->multi, h) != CURLM_OK) {
    s->easy = nullptr;
    s->error = "cannot start a transfer";
    s_ = std::move(s);
    return false;
  }

  // HTTP: until the final head; FTP: until the file's first bytes (or its end).
  for (;;) {
    if (!mayGoOn(*s)) break;
    s->perform();
    if (s->done || (s->ftp ? s->bodyStarted : s->headDone)) break;
    s->wait();
  }
  s->finishError();
  bool answered;
  if (s->ftp)
    answered = s->bodyStarted || (s->done && s->result == CURLE_OK);
  else
    answered = !s->finalHead.empty();
  if (!s->done && answered) {
    // Nothing moves until the caller reads, so the wait in between is not taken for a stall.
    curl_easy_pause(h, CURLPAUSE_RECV);
    s->paused = true;
  }
  s_ = std::move(s);
  if (!answered) {
    std::string why = s_->error.empty() ? "no answer" : s_->error;
    CURLcode result = s_->done ? s_->result : CURLE_GOT_NOTHING;
    s_.reset();  // the reason it ended (ending_) stays
    s_ = std::make_unique<State>();
    s_->error = why;
    s_->result = result;
    return false;
  }
  return true;
}

long Stream::status() const {
  if (!s_ || !s_->easy || s_->ftp) return 0;
  long code = 0;
  curl_easy_getinfo(s_->easy, CURLINFO_RESPONSE_CODE, &code);
  return code;
}

const std::vector<std::string>& Stream::head() const {
  static const std::vector<std::string> none;
  return s_ ? s_->finalHead : none;
}

std::string Stream::effectiveUrl() const {
  if (!s_ || !s_->easy) return "";
  char* u = nullptr;
  curl_easy_getinfo(s_->easy, CURLINFO_EFFECTIVE_URL, &u);
  return u ? u : "";
}

int64_t Stream::contentLength() const {
  if (!s_ || !s_->easy) return -1;
  curl_off_t total = -1;
  curl_easy_getinfo(s_->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &total);
  return total;
}

size_t Stream::read(char* buf, size_t n) {
  if (!s_ || !s_->easy) return 0;
  State& s = *s_;
  if (readSince_ == std::chrono::steady_clock::time_point{}) readSince_ = std::chrono::steady_clock::now();
  size_t k = std::min(n, s.available());
  std::memcpy(buf, s.pending.data() + s.taken, k);
  s.taken += k;
  if (s.taken == s.pending.size()) {
    s.pending.clear();
    s.taken = 0;
  }
  if (k < n && !s.done) {
    // pending is empty now: what arrives goes straight to buf.
    s.dest = buf + k;
    s.room = n - k;
    while (s.room > 0 && !s.done) {
      s.resume();  // may hand over the held chunk at once
      if (s.room == 0) break;
      s.perform();
      if (s.room > 0 && !s.done && mayGoOn(s)) s.wait();
    }
    k = n - s.room;
    s.dest = nullptr;
    s.room = 0;
  }
  s.finishError();
  return k;
}

// Runs between two waits of at most 200 ms for the server, so a stop is seen within a
// fraction of a second whether or not bytes arrive (libcurl's own progress callback runs only
// when it has the transfer in hand). An ended transfer is done, with the reason as its error.
bool Stream::mayGoOn(State& s) {
  using namespace std::chrono;
  const auto now = steady_clock::now();
  Ending why = Ending::None;
  if (transfersStopped() || (keepGoing_ && !keepGoing_())) {
    why = Ending::Stopped;
  } else if (duration_cast<milliseconds>(now - started_).count() >= deadlineMs_) {
    why = Ending::Deadline;
  } else if (limits_.minAverageBytesPerSecond > 0 && readSince_ != steady_clock::time_point{}) {
    // Bytes that still come, too few of them. A server that sends nothing at all is a stall,
    // which libcurl's low-speed check ends as before.
    const long long grace = std::max(1L, limits_.lowSpeedTimeoutMs);
    const long long ms = duration_cast<milliseconds>(now - readSince_).count();
    const bool coming = s.received > 0 && duration_cast<milliseconds>(now - s.lastByte).count() < grace;
    if (ms >= grace && coming &&
        static_cast<long double>(s.received) * 1000 < static_cast<long double>(limits_.minAverageBytesPerSecond) * ms)
      why = Ending::TooSlow;
  }
  if (why == Ending::None) return true;
  ending_ = why;
  s.done = true;
  s.result = CURLE_ABORTED_BY_CALLBACK;
  s.error = why == Ending::Stopped    ? "the transfer was stopped"
            : why == Ending::Deadline ? "the transfer ran past its deadline"
                                      : "the transfer was slower than the least average speed";
  return false;
}

bool Stream::failed() const { return s_ && s_->done && s_->result != CURLE_OK; }

bool Stream::certificateRefused() const { return s_ && http::certificateRefused(s_->result); }

const std::string& Stream::error() const {
  static const std::string none;
  return s_ ? s_->error : none;
}

bool Stream::isOpen() const { return s_ && s_->easy; }

void Stream::close() {
  s_.reset();
  ending_ = Ending::None;
}

}  // namespace tv::http
