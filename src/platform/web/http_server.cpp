// The HTTP engine on Boost.Asio with Boost.Beast's request parser.
//
// Each connection lives on its own strand with one timer that carries the deadline of what
// it waits for (head, body, idle keep-alive, a piece of the answer). When the deadline
// passes, the pending socket operation is cancelled and the handler answers 408 or closes.
// Between the complete request and the last byte of its answer the connection reads
// nothing: the worker owns the request, and writes go through the exchange, which keeps
// the bytes not yet written and lets one write at a time run on the strand. It only watches
// the socket, so a page that writes nothing for a while (a run waiting for a download)
// still learns at once that the client closed the connection.
#include "platform/web/http_server.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <condition_variable>
#include <ctime>
#include <deque>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "platform/web/page_workers.h"

namespace tv::web {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using boost::system::error_code;

namespace {

// Unsent bytes of a streamed answer above which a page's write waits for the client.
constexpr size_t kHighWater = 256 * 1024;
// How long a closing connection may still send us bytes we throw away, so the answer
// before the close is not lost to a reset.
constexpr std::chrono::milliseconds kLinger{2000};
// Pieces a file goes out in.
constexpr size_t kFilePiece = 64 * 1024;

bool equalNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A path's %XX escapes decoded ("+" stays: it is a plus in a path).
std::string decodePath(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '%' && i + 2 < raw.size()) {
      int h = hexValue(raw[i + 1]), l = hexValue(raw[i + 2]);
      if (h >= 0 && l >= 0) {
        out += static_cast<char>(h * 16 + l);
        i += 2;
        continue;
      }
    }
    out += raw[i];
  }
  return out;
}

std::string httpDate() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char text[64];
  std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &tm);
  return text;
}

bool safeHeaderText(std::string_view s) { return s.find_first_of("\r\n") == std::string_view::npos; }

}  // namespace

const char* statusText(int code) {
  switch (code) {
    case 100: return "Continue";
    case 200: return "OK";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 411: return "Length Required";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 505: return "HTTP Version Not Supported";
    default: return "";
  }
}

std::string HttpRequest::header(std::string_view name) const {
  for (const auto& [k, v] : headers)
    if (equalNoCase(k, name)) return v;
  return "";
}

bool HttpRequest::hasHeader(std::string_view name) const {
  for (const auto& [k, v] : headers)
    if (equalNoCase(k, name)) return true;
  return false;
}

class Connection;
class Exchange;

struct HttpServer::Impl {
  Impl(Options o, Handler h) : options(std::move(o)), handler(std::move(h)), workers(options.workers, options.queued) {}

  Options options;
  Handler handler;

  // What the connections share; declared before the loop, so it outlives the handlers the
  // loop still holds when it is destroyed.
  mutable std::mutex mutex;
  std::condition_variable idleCv;
  std::map<std::string, int> perAddress;
  std::set<std::string> exempt;
  std::set<Connection*> open;
  int serving = 0;
  std::atomic<bool> stopping{false};
  bool stopped = false;

  PageWorkers workers;
  asio::io_context loop;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> keepRunning;
  std::optional<tcp::acceptor> acceptor;
  std::optional<asio::steady_timer> acceptPause;
  std::vector<std::thread> threads;
  int port = 0;
  bool warnedDescriptors = false;

  void log(const std::string& text) {
    if (options.log)
      options.log(text);
    else
      std::cerr << "tolvamer: " << text << "\n";
  }
  void accept();
  void accepted(tcp::socket socket);
  // A connection leaves the books.
  void closed(Connection* c, const std::string& address);
  void servingBegins() {
    std::lock_guard lock(mutex);
    ++serving;
  }
  void servingEnds() {
    std::lock_guard lock(mutex);
    if (--serving == 0) idleCv.notify_all();
  }
  // The head of an answer: status line, the caller's headers, the engine's.
  std::string head(int status, const HeaderList& headers, const std::string& framing, bool close) const;
  std::string refusal(int status, std::string_view text, const HeaderList& extra, bool close) const;
};

// One accepted connection: reads requests, hands them over, writes their answers.
class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(HttpServer::Impl& server, tcp::socket socket, std::string address, int port, int localPort)
      : server_(server),
        socket_(std::move(socket)),
        timer_(socket_.get_executor()),
        address_(std::move(address)),
        remotePort_(port),
        localPort_(localPort) {
    clearDeadline();
  }
  ~Connection() { server_.closed(this, address_); }

  // Starts reading the first request: its head is due within the header deadline.
  void start() {
    setDeadline(server_.options.headerTimeout);
    watchDeadline();
    readHead();
  }
  // Answers at once with a refusal and closes (over a connection limit).
  void refuse(int status, std::string_view text, const std::string& retryAfter) {
    watchDeadline();
    writeAndClose(server_.refusal(status, text, {{"Retry-After", retryAfter}}, true));
  }
  // Closes at once (the server stops).
  void close() {
    asio::post(socket_.get_executor(), [self = shared_from_this()] { self->closeNow(); });
  }

  // --- called on the strand by the exchange ---
  // Writes what the exchange holds; ends the exchange's answer when it is all out.
  void pump(std::shared_ptr<Exchange> exchange);
  // The answer to the current request is out: next request, or close.
  void answered(bool keepAlive);
  // A write to the client failed or timed out.
  void writeFailed() { closeNow(); }
  asio::any_io_executor executor() { return socket_.get_executor(); }

 private:
  friend class Exchange;
  void setDeadline(std::chrono::milliseconds after) { timer_.expires_after(after); }
  void clearDeadline() { timer_.expires_at(Clock::time_point::max()); }
  void watchDeadline() {
    timer_.async_wait([self = shared_from_this()](error_code) {
      if (self->closed_) return;
      if (self->timer_.expiry() <= Clock::now()) {
        self->timedOut_ = true;
        self->clearDeadline();
        if (self->lingering_ || self->writing_) {
          self->closeNow();
          return;
        }
        error_code ignored;
        self->socket_.cancel(ignored);
      }
      self->watchDeadline();
    });
  }
  void waitForNextRequest() {
    setDeadline(server_.options.idleTimeout);
    socket_.async_wait(tcp::socket::wait_read, [self = shared_from_this()](error_code ec) {
      if (self->closed_) return;
      if (ec) return self->closeNow();  // idle too long, or gone
      self->setDeadline(self->server_.options.headerTimeout);
      self->readHead();
    });
  }
  void readHead() {
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(std::min<size_t>(server_.options.maxHeadBytes, UINT32_MAX)));
    parser_->body_limit(server_.options.maxBodyBytes);
    http::async_read_header(socket_, buffer_, *parser_,
                            [self = shared_from_this()](error_code ec, size_t) { self->onHead(ec); });
  }
  void onHead(error_code ec);
  void onBody(error_code ec);
  // Watches the socket while the exchange is served: a client that closes or resets the
  // connection leaves the exchange (clientConnected turns false). Bytes of a next request
  // end the watch; they are read after the answer.
  void watchLeaving(std::shared_ptr<Exchange> exchange);
  void readFailed(error_code ec, bool body);
  void dispatch();
  void writeAndClose(std::string bytes) {
    out_ = std::move(bytes);
    writing_ = true;
    setDeadline(server_.options.sendTimeout);
    asio::async_write(socket_, asio::buffer(out_), [self = shared_from_this()](error_code ec, size_t) {
      self->writing_ = false;
      if (ec || self->closed_) return self->closeNow();
      self->lingerAndClose();
    });
  }
  // Half-closes and reads away what the client still sends for a moment, then closes.
  void lingerAndClose() {
    if (closed_) return;
    lingering_ = true;
    error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_send, ignored);
    setDeadline(kLinger);
    drain();
  }
  void drain() {
    out_.resize(4096);
    socket_.async_read_some(asio::buffer(out_), [self = shared_from_this()](error_code ec, size_t) {
      if (ec || self->closed_) return self->closeNow();
      self->drain();
    });
  }
  void closeNow() {
    if (closed_) return;
    closed_ = true;
    error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
    timer_.cancel();
    if (exchange_) abandonExchange();
  }
  void abandonExchange();

  HttpServer::Impl& server_;
  tcp::socket socket_;
  asio::steady_timer timer_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  std::string address_;
  int remotePort_ = 0;
  int localPort_ = 0;
  std::string out_;  // the bytes being written
  std::shared_ptr<Exchange> exchange_;  // the request being served
  bool timedOut_ = false;
  bool writing_ = false;
  bool lingering_ = false;
  bool closed_ = false;
};

class Exchange : public HttpExchange, public std::enable_shared_from_this<Exchange> {
 public:
  Exchange(std::shared_ptr<Connection> connection, HttpRequest request, bool keepAlive)
      : connection_(std::move(connection)), request_(std::move(request)), keepAlive_(keepAlive) {
    head_ = request_.method == "HEAD";
  }
  ~Exchange() override {
    if (fd_ >= 0) ::close(fd_);
  }

  const HttpRequest& request() const override { return request_; }

  void sendWhole(int status, const HeaderList& headers, std::string body) override {
    std::unique_lock lock(mutex_);
    if (begun_) return;
    begun_ = true;
    const bool close = !keepAlive_ || server().stopping;
    std::string bytes = server().head(status, headers, "Content-Length: " + std::to_string(body.size()), close);
    if (!head_) bytes += body;
    queue(lock, std::move(bytes), true, close);
  }

  bool sendStreamHead(int status, const HeaderList& headers) override {
    std::unique_lock lock(mutex_);
    if (begun_) return !failed_;
    begun_ = true;
    streaming_ = true;
    // A stream of unknown length that is cut off must not look complete: HTTP/1.0 clients
    // get the end of the connection as its end, the others chunks.
    chunked_ = request_.version != "1.0";
    const bool close = !keepAlive_ || !chunked_ || server().stopping;
    closeAfter_ = close;
    queue(lock, server().head(status, headers, chunked_ ? "Transfer-Encoding: chunked" : "", close), false, close);
    return !failed_;
  }

  bool sendChunk(std::string_view bytes) override {
    std::unique_lock lock(mutex_);
    if (!streaming_ || ended_ || failed_) return !failed_ && streaming_ && !ended_;
    if (bytes.empty() || head_) return true;
    std::string piece;
    if (chunked_) {
      char size[32];
      std::snprintf(size, sizeof size, "%zx\r\n", bytes.size());
      piece.reserve(bytes.size() + 16);
      piece += size;
      piece += bytes;
      piece += "\r\n";
    } else {
      piece = bytes;
    }
    queue(lock, std::move(piece), false, closeAfter_);
    // Back-pressure: a page that writes faster than the client reads waits here.
    drained_.wait(lock, [this] { return failed_ || pending_.size() < kHighWater; });
    return !failed_;
  }

  void endStream() override {
    std::unique_lock lock(mutex_);
    if (!streaming_ || ended_) return;
    queue(lock, chunked_ && !head_ ? "0\r\n\r\n" : "", true, closeAfter_);
  }

  void sendFile(int status, const HeaderList& headers, int fd, std::uint64_t size) override {
    std::unique_lock lock(mutex_);
    if (begun_) {
      ::close(fd);
      return;
    }
    begun_ = true;
    const bool close = !keepAlive_ || server().stopping;
    if (!head_) {
      fd_ = fd;
      fileLeft_ = size;
    } else {
      ::close(fd);
    }
    queue(lock, server().head(status, headers, "Content-Length: " + std::to_string(size), close), true, close);
  }

  bool clientConnected() const override {
    std::lock_guard lock(mutex_);
    return !failed_ && !left_;
  }
  // The client closed its side: the page learns it left. What is written still goes out,
  // for a client that only ended its sending.
  void clientLeft() {
    std::lock_guard lock(mutex_);
    left_ = true;
  }
  bool answered() const override {
    std::lock_guard lock(mutex_);
    return begun_;
  }

  // After the handler: an answer never begun is a 500, a stream never ended is ended.
  void finish() {
    bool begun, streaming;
    {
      std::lock_guard lock(mutex_);
      begun = begun_;
      streaming = streaming_;
    }
    if (!begun)
      sendWhole(500, {{"Content-Type", "text/plain; charset=utf-8"}}, "The server could not answer this request.");
    else if (streaming)
      endStream();
  }

  // --- on the connection's strand ---
  // Takes the next bytes to write into out; false when there are none now.
  bool take(std::string& out) {
    std::lock_guard lock(mutex_);
    if (!pending_.empty()) {
      out.swap(pending_);
      pending_.clear();
      drained_.notify_all();
      return true;
    }
    if (fd_ >= 0 && fileLeft_ > 0) {
      out.resize(static_cast<size_t>(std::min<std::uint64_t>(kFilePiece, fileLeft_)));
      ssize_t n = ::read(fd_, out.data(), out.size());
      if (n <= 0) {
        failed_ = true;  // the file shrank under us: the answer cannot be completed
        out.clear();
        return false;
      }
      out.resize(static_cast<size_t>(n));
      fileLeft_ -= static_cast<std::uint64_t>(n);
      return true;
    }
    writing_ = false;
    return false;
  }
  // True when the answer is complete and sent (the connection may go on).
  bool complete() {
    std::lock_guard lock(mutex_);
    return ended_ && pending_.empty() && fileLeft_ == 0 && !failed_;
  }
  bool closeAfter() {
    std::lock_guard lock(mutex_);
    return closeAfter_;
  }
  bool failed() {
    std::lock_guard lock(mutex_);
    return failed_;
  }
  void fail() {
    std::lock_guard lock(mutex_);
    failed_ = true;
    writing_ = false;
    pending_.clear();
    drained_.notify_all();
  }

 private:
  HttpServer::Impl& server() const { return connection_->server_; }

  // Adds bytes to what is to be written and starts a write when none runs.
  void queue(std::unique_lock<std::mutex>& lock, std::string bytes, bool last, bool close) {
    if (failed_) return;
    pending_ += bytes;
    if (last) ended_ = true;
    closeAfter_ = close;
    if (writing_) return;
    writing_ = true;
    auto self = shared_from_this();
    lock.unlock();
    asio::post(connection_->executor(), [self] { self->connection_->pump(self); });
    lock.lock();
  }

  std::shared_ptr<Connection> connection_;
  HttpRequest request_;
  const bool keepAlive_;
  bool head_ = false;
  mutable std::mutex mutex_;
  std::condition_variable drained_;
  std::string pending_;
  int fd_ = -1;
  std::uint64_t fileLeft_ = 0;
  bool begun_ = false, streaming_ = false, chunked_ = true, ended_ = false;
  bool writing_ = false, failed_ = false, closeAfter_ = false, left_ = false;
};

void Connection::abandonExchange() {
  std::shared_ptr<Exchange> x = std::move(exchange_);
  x->fail();
  server_.servingEnds();
}

void Connection::pump(std::shared_ptr<Exchange> exchange) {
  if (closed_ || exchange != exchange_) {
    exchange->fail();
    return;
  }
  if (writing_) return;  // the running write pumps again when it completes
  if (!exchange->take(out_)) {
    if (exchange->failed()) return closeNow();
    if (exchange->complete()) {
      const bool keep = !exchange->closeAfter();
      exchange_.reset();
      server_.servingEnds();
      answered(keep);
    }
    return;
  }
  writing_ = true;
  setDeadline(server_.options.sendTimeout);
  asio::async_write(socket_, asio::buffer(out_), [self = shared_from_this(), exchange](error_code ec, size_t) {
    self->writing_ = false;
    self->clearDeadline();
    if (ec || self->closed_) {
      exchange->fail();
      return self->closeNow();
    }
    // take() cleared the exchange's writing flag only when it found nothing; ask again.
    self->pump(exchange);
  });
}

void Connection::watchLeaving(std::shared_ptr<Exchange> exchange) {
  socket_.async_wait(tcp::socket::wait_read, [self = shared_from_this(), exchange](error_code ec) {
    if (ec || self->closed_ || self->exchange_ != exchange) return;
    char byte;
    const ssize_t n = ::recv(self->socket_.native_handle(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n > 0) return;  // the next request: read once this one is answered
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return self->watchLeaving(exchange);
    if (n == 0) return exchange->clientLeft();
    exchange->fail();  // reset: nothing more can be written
    self->closeNow();
  });
}

void Connection::answered(bool keepAlive) {
  if (closed_) return;
  if (!keepAlive || server_.stopping) return lingerAndClose();
  timedOut_ = false;
  out_.clear();
  out_.shrink_to_fit();
  if (buffer_.size() > 0) {  // the next request came along with this one
    setDeadline(server_.options.headerTimeout);
    return readHead();
  }
  buffer_.shrink_to_fit();  // an idle connection keeps no buffer
  waitForNextRequest();
}

void Connection::onHead(error_code ec) {
  if (closed_) return;
  if (ec) return readFailed(ec, false);
  auto& req = parser_->get();
  const std::string target(req.target());
  const std::string path = decodePath(target.substr(0, target.find('?')));
  size_t limit = server_.options.bodyLimit ? server_.options.bodyLimit(path) : server_.options.maxBodyBytes;
  if (auto length = parser_->content_length(); length && *length > limit) {
    writeAndClose(server_.refusal(413, "The request body is larger than this server accepts.", {}, true));
    return;
  }
  if (server_.stopping) {
    writeAndClose(server_.refusal(503, "The server is stopping; try again shortly.", {{"Retry-After", "5"}}, true));
    return;
  }
  if (parser_->is_done()) return dispatch();
  parser_->body_limit(limit);
  setDeadline(server_.options.bodyTimeout);
  auto readBody = [self = shared_from_this()] {
    http::async_read(self->socket_, self->buffer_, *self->parser_,
                     [self](error_code ec, size_t) { self->onBody(ec); });
  };
  auto expect = req[http::field::expect];
  if (equalNoCase(expect, "100-continue") && buffer_.size() == 0) {
    out_ = "HTTP/1.1 100 Continue\r\n\r\n";
    writing_ = true;
    asio::async_write(socket_, asio::buffer(out_), [self = shared_from_this(), readBody](error_code ec, size_t) {
      self->writing_ = false;
      if (ec || self->closed_) return self->closeNow();
      readBody();
    });
    return;
  }
  readBody();
}

void Connection::onBody(error_code ec) {
  if (closed_) return;
  if (ec) return readFailed(ec, true);
  dispatch();
}

void Connection::readFailed(error_code ec, bool body) {
  if (ec == http::error::body_limit)
    return writeAndClose(server_.refusal(413, "The request body is larger than this server accepts.", {}, true));
  if (ec == http::error::header_limit)
    return writeAndClose(server_.refusal(431, "The request head is larger than this server accepts.", {}, true));
  if (timedOut_) {
    // Nothing sent at all (a browser's spare connection): just close.
    if (!body && !parser_->got_some() && buffer_.size() == 0) return closeNow();
    return writeAndClose(server_.refusal(
        408, body ? "The request body did not arrive in time." : "The request did not arrive in time.", {}, true));
  }
  if (ec == asio::error::eof || ec == asio::error::connection_reset || ec == asio::error::operation_aborted ||
      ec == http::error::end_of_stream || ec == http::error::partial_message)
    return closeNow();
  writeAndClose(server_.refusal(400, "The request could not be read.", {}, true));
}

void Connection::dispatch() {
  clearDeadline();
  http::request<http::string_body> msg = parser_->release();
  parser_.reset();
  HttpRequest r;
  r.method = std::string(msg.method_string());
  r.target = std::string(msg.target());
  size_t q = r.target.find('?');
  r.path = decodePath(std::string_view(r.target).substr(0, q));
  if (q != std::string::npos) r.query = r.target.substr(q + 1);
  r.version = std::to_string(msg.version() / 10) + "." + std::to_string(msg.version() % 10);
  for (const auto& field : msg) r.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
  r.body = std::move(msg.body());
  r.remoteAddress = address_;
  r.remotePort = remotePort_;
  r.localPort = localPort_;
  const bool keepAlive = msg.keep_alive();

  auto exchange = std::make_shared<Exchange>(shared_from_this(), std::move(r), keepAlive);
  exchange_ = exchange;
  server_.servingBegins();
  HttpServer::Impl* server = &server_;
  bool taken = server_.workers.submit([server, exchange] {
    try {
      server->handler(*exchange);
    } catch (const std::exception& e) {
      server->log("request " + exchange->request().path + " failed: " + e.what());
    } catch (...) {
      server->log("request " + exchange->request().path + " failed");
    }
    exchange->finish();
  });
  if (taken) {
    watchLeaving(exchange);
  } else {
    exchange_.reset();
    server_.servingEnds();
    writeAndClose(server_.refusal(503, "The server is busy; try again shortly.", {{"Retry-After", "5"}}, true));
  }
}

std::string HttpServer::Impl::head(int status, const HeaderList& headers, const std::string& framing, bool close) const {
  std::string h = "HTTP/1.1 " + std::to_string(status) + " " + statusText(status) + "\r\n";
  h.reserve(1024);
  h += "Date: " + httpDate() + "\r\n";
  for (const auto& [k, v] : headers)
    if (safeHeaderText(k) && safeHeaderText(v)) h += k + ": " + v + "\r\n";
  // A header the caller gives itself takes the place of the common one of the same name.
  for (const auto& [k, v] : options.everyAnswer) {
    bool given = false;
    for (const auto& c : headers) given = given || boost::beast::iequals(c.first, k);
    if (!given) h += k + ": " + v + "\r\n";
  }
  if (!framing.empty()) h += framing + "\r\n";
  h += close ? "Connection: close\r\n" : "Connection: keep-alive\r\n";
  h += "\r\n";
  return h;
}

std::string HttpServer::Impl::refusal(int status, std::string_view text, const HeaderList& extra, bool close) const {
  std::string body, type;
  if (options.refusalPage) {
    body = options.refusalPage(status, text);
    type = "text/html; charset=utf-8";
  } else {
    body = std::string(text) + "\n";
    type = "text/plain; charset=utf-8";
  }
  HeaderList headers{{"Content-Type", type}, {"Cache-Control", "no-store"}};
  headers.insert(headers.end(), extra.begin(), extra.end());
  return head(status, headers, "Content-Length: " + std::to_string(body.size()), close) + body;
}

void HttpServer::Impl::accept() {
  acceptor->async_accept(asio::make_strand(loop), [self = this](error_code ec, tcp::socket socket) {
    if (!self->acceptor || !self->acceptor->is_open()) return;
    if (ec == asio::error::operation_aborted) return;
    if (ec) {
      // Out of descriptors (or another passing failure): pause instead of spinning.
      if (!self->warnedDescriptors && (ec == asio::error::no_descriptors || ec.value() == ENFILE)) {
        self->warnedDescriptors = true;
        self->log("cannot accept connections: " + ec.message() + " (raise LimitNOFILE or lower max_connections)");
      }
      self->acceptPause->expires_after(std::chrono::milliseconds(100));
      self->acceptPause->async_wait([self](error_code e) {
        if (!e) self->accept();
      });
      return;
    }
    self->accepted(std::move(socket));
    self->accept();
  });
}

void HttpServer::Impl::accepted(tcp::socket socket) {
  error_code ec;
  tcp::endpoint peer = socket.remote_endpoint(ec);
  if (ec) return;
  tcp::endpoint local = socket.local_endpoint(ec);
  socket.set_option(tcp::no_delay(true), ec);
  asio::ip::address a = peer.address();
  if (a.is_v6() && a.to_v6().is_v4_mapped()) a = asio::ip::make_address_v4(asio::ip::v4_mapped, a.to_v6());
  std::string address = a.to_string();
  auto c = std::make_shared<Connection>(*this, std::move(socket), address, peer.port(), local.port());
  int status = 0;
  {
    std::lock_guard lock(mutex);
    if (static_cast<int>(open.size()) >= options.maxConnections)
      status = 503;
    else if (!exempt.count(address) && perAddress[address] >= options.perAddress)
      status = 429;
    open.insert(c.get());
    ++perAddress[address];
    if (stopped) status = -1;
  }
  if (status < 0) return;  // the server stops: the connection closes with its last owner
  asio::dispatch(c->executor(), [c, status] {
    if (status == 503)
      c->refuse(503, "The server has too many connections open; try again shortly.", "5");
    else if (status == 429)
      c->refuse(429, "Too many connections from your address; close some and try again.", "5");
    else
      c->start();
  });
}

void HttpServer::Impl::closed(Connection* c, const std::string& address) {
  std::lock_guard lock(mutex);
  open.erase(c);
  auto it = perAddress.find(address);
  if (it != perAddress.end() && --it->second <= 0) perAddress.erase(it);
}

HttpServer::HttpServer(Options options, Handler handler)
    : impl_(std::make_shared<Impl>(std::move(options), std::move(handler))) {
  impl_->exempt.insert(impl_->options.exempt.begin(), impl_->options.exempt.end());
}

HttpServer::~HttpServer() { stop(); }

void HttpServer::start() {
  Impl& s = *impl_;
  if (s.acceptor) return;
  const std::string where = s.options.host + ":" + std::to_string(s.options.port);
  try {
    std::string host = s.options.host;
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    tcp::resolver resolver(s.loop);
    auto results = resolver.resolve(host, std::to_string(s.options.port), tcp::resolver::passive);
    if (results.empty()) throw std::runtime_error("no such address");
    tcp::endpoint endpoint = results.begin()->endpoint();
    s.acceptor.emplace(s.loop);
    s.acceptor->open(endpoint.protocol());
    s.acceptor->set_option(tcp::acceptor::reuse_address(true));
    s.acceptor->bind(endpoint);
    s.acceptor->listen(4096);
    s.port = s.acceptor->local_endpoint().port();
  } catch (const std::exception& e) {
    s.acceptor.reset();
    throw std::runtime_error("cannot listen on " + where + ": " + e.what());
  }
  // Each connection takes a descriptor: let the process have as many as it may.
  rlimit lim{};
  if (getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur < lim.rlim_max) {
    rlimit raised = lim;
    raised.rlim_cur = lim.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0) lim = raised;
  }
  if (getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur != RLIM_INFINITY &&
      lim.rlim_cur < static_cast<rlim_t>(s.options.maxConnections) + 1024)
    s.log("max_connections is " + std::to_string(s.options.maxConnections) + " but this process may open only " +
          std::to_string(lim.rlim_cur) + " files; raise LimitNOFILE (or ulimit -n)");
  s.acceptPause.emplace(s.loop);
  s.keepRunning.emplace(s.loop.get_executor());
  s.accept();
  int n = s.options.loopThreads;
  if (n <= 0) n = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
  for (int i = 0; i < n; ++i) s.threads.emplace_back([&s] { s.loop.run(); });
}

int HttpServer::port() const { return impl_->port; }

void HttpServer::beginStop() { impl_->stopping = true; }

bool HttpServer::waitIdle(std::chrono::milliseconds grace) {
  std::unique_lock lock(impl_->mutex);
  return impl_->idleCv.wait_for(lock, grace, [&] { return impl_->serving == 0; });
}

int HttpServer::serving() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->serving;
}

int HttpServer::connections() const {
  std::lock_guard lock(impl_->mutex);
  return static_cast<int>(impl_->open.size());
}

void HttpServer::stop() {
  Impl& s = *impl_;
  if (!s.acceptor) return;
  s.stopping = true;
  std::vector<std::shared_ptr<Connection>> open;
  {
    std::lock_guard lock(s.mutex);
    s.stopped = true;
    for (Connection* c : s.open) {
      // A connection whose last owner is letting go is closing already.
      try {
        if (auto p = c->weak_from_this().lock()) open.push_back(std::move(p));
      } catch (...) {
      }
    }
  }
  asio::post(s.loop, [&s] {
    error_code ignored;
    s.acceptor->close(ignored);
    s.acceptPause->cancel();
  });
  for (auto& c : open) c->close();
  open.clear();
  // Pages still running see their writes fail and end; then the loop may go.
  s.workers.stop();
  s.keepRunning.reset();
  s.loop.stop();
  for (auto& t : s.threads) t.join();
  s.threads.clear();
  // The loop may have stopped before it ran every close, or the write of a page that ended
  // during the stop: those handlers still hold their connections, and a connection serving
  // a request holds its exchange, which holds the connection. With no thread on the loop,
  // close what is left here and run what the closing cancelled, so that a stopped server
  // owns no connection.
  s.loop.restart();
  std::vector<std::shared_ptr<Connection>> left;
  {
    std::lock_guard lock(s.mutex);
    for (Connection* c : s.open) {
      try {
        if (auto p = c->weak_from_this().lock()) left.push_back(std::move(p));
      } catch (...) {
      }
    }
  }
  for (auto& c : left) c->close();
  s.loop.poll();
  left.clear();
  s.loop.poll();
  s.acceptor.reset();
}

}  // namespace tv::web
