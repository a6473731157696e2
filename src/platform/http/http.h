// A synchronous HTTP client on libcurl: one request with headers, its status, response headers
// and body bytes, and a streamed download to a file. Every transfer obeys the limits in Settings,
// goes through the per-host cap (host_slots.h) and is tried again after a passing failure (retry.h).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/automation/version.h"

namespace tv::http {

// Limits and identity applied to every transfer. Remote servers are outside our control, so
// nothing waits or grows without bound.
struct Settings {
  long connectTimeoutMs = 15000;                 // to establish the connection
  long totalTimeoutMs = 60000;                   // for the whole transfer
  long maxRedirects = 10;                        // followed automatically, http/https only
  uint64_t maxBodyBytes = 32ull * 1024 * 1024;   // a larger (decoded) body is a failure
  std::string userAgent = "tolvamer/" + std::string(kVersion);  // programUserAgent(contact)
  // File transfers (stream.h) have no total timeout, since a large file may take long:
  long lowSpeedTimeoutMs = 30000;                // a stream that moves no byte this long ends
  uint64_t maxStreamBytes = 2ull * 1024 * 1024 * 1024;  // cap when the caller sets no smaller one
  // ... but each has a deadline, so a server that drips its bytes cannot hold it for days:
  // fileDeadlineMs from its start, or the time its announced size takes at
  // fileDeadlineBytesPerSecond when that is longer (fileDeadlineMs()).
  long fileDeadlineMs = 600000;
  uint64_t fileDeadlineBytesPerSecond = 50 * 1024;
  // A stream whose average since its start is below this many bytes a second, once it has
  // run lowSpeedTimeoutMs, ends as too slow; 0 checks nothing.
  uint64_t minAverageBytesPerSecond = 1024;
  // A failure for a passing reason (retry.h) is tried again this many more times, after a
  // pause from backoffBaseMs doubling each time, with jitter, up to backoffMaxMs (which also
  // caps the wait a server's Retry-After asks for).
  int retries = 2;
  long backoffBaseMs = 1000;
  long backoffMaxMs = 30000;
  // The proxy every transfer goes through ("http://host:3128", "socks5h://host:1080"); when
  // empty, libcurl's environment variables apply (http_proxy, https_proxy, ftp_proxy,
  // all_proxy, no_proxy). no_proxy applies either way.
  std::string proxy;
  // Transfers in flight at a time to one remote host, across the threads of the process.
  int maxPerHost = 1;
  // A PEM file of certificate authorities trusted by https transfers besides the system's
  // store (a private server's own authority); empty: the system's store alone (trust.h).
  std::string caFile;
  // Whether collection runs read each host's robots.txt and leave the links it disallows
  // alone. Off here, as it was before sites could choose; a site's [fetch] robots sets it.
  bool obeyRobots = false;
  // An address remote administrators may write to about our requests (a mail address or a
  // web page); named in userAgent. Printable ASCII, no parentheses (contactProblem).
  std::string contact;
};

// The user agent naming this program, its version and, when given, the contact address:
// "tolvamer/1.1.1282" or "tolvamer/1.1.1282 (+mailto:web@example.org)".
std::string programUserAgent(std::string_view contact);
// Why contact cannot be named in the user agent ("" when it can).
std::string contactProblem(std::string_view contact);

// The limits currently in force (a copy).
Settings settings();
// Replaces the limits for transfers that start afterwards (tests shorten the timeouts).
void setSettings(const Settings& s);
// Why proxy cannot serve as Settings::proxy ("" when it can): it must be host:port or an
// http, https, socks4, socks4a, socks5 or socks5h address with a host.
std::string proxyProblem(std::string_view proxy);
// Why caFile cannot serve as Settings::caFile ("" when it can): it must name a readable PEM
// file holding at least one certificate.
std::string caFileProblem(const std::string& caFile);

// The deadline of a file transfer whose server announced `announced` bytes (0 or less when
// it announced none): the larger of limits.fileDeadlineMs and the announced size at
// limits.fileDeadlineBytesPerSecond, in milliseconds.
long long fileDeadlineMs(const Settings& limits, int64_t announced);

// Ends every file transfer of the process, running or started later, as stopped: what a stop
// signal asks for. Safe to call from a signal handler.
void stopTransfers() noexcept;
// True once stopTransfers was called (and allowTransfers not since).
bool transfersStopped() noexcept;
// Lets file transfers run again after stopTransfers (tests; a host that goes on).
void allowTransfers() noexcept;

using Headers = std::vector<std::pair<std::string, std::string>>;

struct Request {
  std::string method = "GET";  // "GET" or "HEAD"
  std::string url;
  Headers headers;             // extra request headers, sent as given
  long timeoutMs = 0;          // above 0: a shorter limit for this request than Settings'
};

struct Response {
  bool completed = false;  // a full response arrived (the host's ready state 4)
  long status = 0;         // status of the final response after redirects; 0 when none
  Headers headers;         // headers of the final response, in arrival order
  std::string body;        // the decoded body bytes (empty for HEAD)
  std::string error;       // why the transfer failed; empty when completed
  int tries = 0;           // requests made, retries included
  long pausedMs = 0;       // time spent waiting between them
  // A response header by name (letter case ignored); "" when absent. The last one wins.
  std::string header(std::string_view name) const;
};

// Sends one request and waits for the answer; a failure for a passing reason is tried again
// (Settings::retries) and the last try's outcome comes back. Never throws for network or
// protocol failures: they come back with completed false and the reason in error.
Response send(const Request& request);

// Called after each received chunk with the bytes written so far and the expected total
// (0 when unknown). Returning false aborts the transfer.
using ChunkCallback = std::function<bool(uint64_t received, uint64_t total)>;

// Streams the body of a GET into the file at path (created or truncated). When the transfer
// fails (network, the size cap, an aborted callback, a write error) the partial file is
// removed and completed is false. The status is the caller's to judge (an error page's body
// is written like any other). The returned body stays empty. Retries happen only before the
// body began: the body of a 429 or 5xx that is asked again never reaches the file nor
// onChunk, and a transfer cut after its first body byte fails without another try.
Response download(const Request& request, const std::string& path, const ChunkCallback& onChunk = {});

}  // namespace tv::http
