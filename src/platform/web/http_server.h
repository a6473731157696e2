// The HTTP engine under the web host. An event loop (a few threads) accepts connections and
// reads request heads and bodies under deadlines; only a complete request is handed to a
// page worker (page_workers.h), so a client that trickles its request or stalls its body
// costs a socket and a few kilobytes, never a thread. Idle keep-alive connections wait in the
// loop the same way. The worker answers through the request's HttpExchange: a whole answer
// is handed over and the worker moves on; a streamed one goes out piece by piece as the page
// writes it. What the loop refuses itself (late heads or bodies, too many connections, a
// stopping server) it answers with 408, 413, 429 or 503, with Retry-After where waiting helps.
//   HttpServer::Options o;  o.port = 0;  o.everyAnswer = {{"X-Frame-Options", "DENY"}};
//   HttpServer server(o, [](HttpExchange& x) {
//     x.sendWhole(200, {{"Content-Type", "text/plain"}}, "hello " + x.request().path);
//   });
//   server.start();            // throws std::runtime_error when it cannot listen
//   ...
//   server.beginStop();        // new requests: 503
//   server.waitIdle(grace);    // running pages finish and deliver
//   server.stop();
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tv::web {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// One complete request as read from the connection.
struct HttpRequest {
  std::string method;   // "GET", "POST" ...
  std::string target;   // as sent: "/admin/a.asp?x=1"
  std::string path;     // the target's path, percent-decoded
  std::string query;    // the target's query, as sent, without "?"
  std::string version;  // "1.1", "1.0"
  HeaderList headers;   // in the order sent
  std::string body;     // complete (chunked bodies joined)
  std::string remoteAddress;  // the connection's far end ("127.0.0.1", "::1")
  int remotePort = 0;
  int localPort = 0;

  // The first header of that name (letter case ignored); "" when absent.
  std::string header(std::string_view name) const;
  // True when a header of that name was sent.
  bool hasHeader(std::string_view name) const;
};

// The answer to one request, used by one worker at a time. Each call takes status and the
// headers of the caller; the engine adds Date, Connection, the length or chunked framing, and
// the headers of Options::everyAnswer. A HEAD request gets the head only.
class HttpExchange {
 public:
  virtual ~HttpExchange() = default;
  virtual const HttpRequest& request() const = 0;

  // Sends a complete answer. Returns at once: the event loop writes it, so a slow reader
  // holds no worker.
  virtual void sendWhole(int status, const HeaderList& headers, std::string body) = 0;
  // Sends the head of an answer of unknown length; the body follows in sendChunk calls and
  // ends with endStream. False when the client is gone.
  virtual bool sendStreamHead(int status, const HeaderList& headers) = 0;
  // Sends a piece of a streamed body as soon as the connection takes it; waits only while
  // much is still unsent. False when the client is gone (or did not read in time).
  virtual bool sendChunk(std::string_view bytes) = 0;
  // Ends a streamed body.
  virtual void endStream() = 0;
  // Sends a file of size bytes from the open descriptor fd (the exchange closes it); like
  // sendWhole it returns at once.
  virtual void sendFile(int status, const HeaderList& headers, int fd, std::uint64_t size) = 0;
  // False once a write to the client has failed or the client closed the connection.
  virtual bool clientConnected() const = 0;
  // True once an answer has been begun.
  virtual bool answered() const = 0;
};

class HttpServer {
 public:
  struct Options {
    std::string host = "127.0.0.1";
    int port = 0;  // 0: any free port (see port())
    // From connecting (or from the first byte of a keep-alive request) to the full head.
    std::chrono::milliseconds headerTimeout{5000};
    // For the whole request body.
    std::chrono::milliseconds bodyTimeout{60000};
    // How long a keep-alive connection may wait idle for its next request.
    std::chrono::milliseconds idleTimeout{15000};
    // For the client to take each piece of an answer.
    std::chrono::milliseconds sendTimeout{60000};
    int perAddress = 32;            // open connections from one client address
    int maxConnections = 16384;     // open connections in all
    std::vector<std::string> exempt;  // addresses without a per-address limit (a proxy in front)
    size_t maxHeadBytes = 65536;    // request line and headers
    // The largest body accepted for a request path (default: maxBodyBytes).
    std::function<size_t(std::string_view path)> bodyLimit;
    size_t maxBodyBytes = 8u << 20;
    int workers = 256;       // page workers at most
    size_t queued = 4096;    // complete requests waiting for a worker at most
    int loopThreads = 0;     // event loop threads; 0: one per core, at most 4
    HeaderList everyAnswer;  // sent with every answer, the engine's own refusals included
    // The HTML body of a refusal the engine sends itself; plain text when not set.
    std::function<std::string(int status, std::string_view text)> refusalPage;
    // Where the engine's own notices go (refusals under pressure, descriptor shortage).
    std::function<void(const std::string&)> log;
  };
  // Runs on a page worker for each complete request. An exception escaping it is logged and
  // answered 500 when no answer was begun; an answer not ended is ended.
  using Handler = std::function<void(HttpExchange&)>;

  HttpServer(Options options, Handler handler);
  // Stops as stop() does.
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Starts listening and the loop; throws std::runtime_error naming the address.
  void start();
  // The port listened on.
  int port() const;
  // From now on complete requests are answered "503" with Retry-After and the connection
  // closed; requests already handed to a worker go on.
  void beginStop();
  // Waits until no request is being served (handed to a worker and not yet fully sent), at
  // most grace; true when none is.
  bool waitIdle(std::chrono::milliseconds grace);
  // Requests being served now.
  int serving() const;
  // Connections open now.
  int connections() const;
  // Closes every connection, lets the workers end their pages (their writes fail at once),
  // and ends the loop. Safe to call twice.
  void stop();

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

// The reason phrase of a status code ("Not Found"); "" for an unknown code.
const char* statusText(int code);

}  // namespace tv::web
