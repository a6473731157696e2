// A file transfer the caller reads block by block: open() sends the request and waits for the
// head of the final response (HTTP) or the start of the file (FTP); read() then hands over the
// body in blocks of the caller's size. Memory stays bounded whatever the size of the file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/http/host_slots.h"
#include "platform/http/http.h"

namespace tv::http {

struct StreamRequest {
  std::string url;                  // http://, https:// or ftp:// (passive, binary)
  Headers headers;                  // extra request headers (HTTP), sent as given
  std::string userAgent;            // "" sends Settings' one
  std::string userName, password;   // the FTP log-in (ignored for HTTP)
  bool followRedirects = true;      // to addresses of the same scheme only
};

class Stream {
 public:
  Stream();
  ~Stream();
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;

  // Starts the transfer (closing any earlier one). True when the head of a response arrived
  // (HTTP, whatever its status, including a redirect that was not followed) or the file
  // began (FTP); false when no answer came (error() says why). Connect and low-speed
  // timeouts of Settings apply. No answer for a passing reason, or a 429 or 5xx, is tried
  // again here (Settings::retries), before any body byte is read; what the last try gave
  // stays. From open() to close() the stream holds a place of its host (host_slots.h).
  bool open(const StreamRequest& request);
  // Status of the final HTTP response; 0 for FTP or when none came.
  long status() const;
  // The status line and header lines of the final HTTP response, without line ends.
  const std::vector<std::string>& head() const;
  // The address of the last request made (after followed redirects).
  std::string effectiveUrl() const;
  // The size the server announced (Content-Length, the FTP file size); -1 when unknown.
  int64_t contentLength() const;
  // Fills buf with exactly n bytes, fewer only at the end of the body or when the transfer
  // failed (failed() then tells). Returns the count.
  size_t read(char* buf, size_t n);
  // True when the transfer ended with an error (cut connection, timeout, refused redirect).
  bool failed() const;
  const std::string& error() const;
  // True between a successful open() and close().
  bool isOpen() const;
  // Ends the transfer and frees its connection.
  void close();

  struct State;

 private:
  bool openOnce(const StreamRequest& request, const Settings& limits, HostSlots::Slot slot);
  std::unique_ptr<State> s_;
};

}  // namespace tv::http
