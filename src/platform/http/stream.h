// A file transfer the caller reads block by block: open() sends the request and waits for the
// head of the final response (HTTP) or the start of the file (FTP); read() then hands over the
// body in blocks of the caller's size. Memory stays bounded whatever the size of the file.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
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
  // Asked several times a second while the transfer waits for the server (in open() and
  // read()); false ends it as Ending::Stopped. Empty: nothing to ask.
  std::function<bool()> keepGoing;
};

class Stream {
 public:
  // Why a transfer was ended before the server finished it, by a limit or by a stop.
  enum class Ending {
    None,      // it was not (it is still going, finished, or failed on its own)
    Deadline,  // past its deadline (Settings::fileDeadlineMs and fileDeadlineMs())
    TooSlow,   // its average fell below Settings::minAverageBytesPerSecond
    Stopped,   // stopTransfers() or the request's keepGoing asked it to end
  };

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
  // True when the transfer ended with an error (cut connection, timeout, refused redirect,
  // one of the endings below).
  bool failed() const;
  // Why the transfer was ended early; Ending::None when it was not. The deadline counts from
  // open() (its first try) and grows with the size the server announces; the average is
  // measured from the first read(). Each is checked several times a second while the stream
  // waits for the server.
  Ending ending() const { return ending_; }
  const std::string& error() const;
  // True when the last open() or read() failed because the server's certificate was not
  // trusted (trust.h).
  bool certificateRefused() const;
  // True between a successful open() and close().
  bool isOpen() const;
  // Ends the transfer and frees its connection; ending() is None again.
  void close();

  struct State;

 private:
  bool openOnce(const StreamRequest& request, const Settings& limits, HostSlots::Slot slot);
  // False (and the transfer of s ended) once a limit or a stop says the transfer must end.
  bool mayGoOn(State& s);
  std::unique_ptr<State> s_;
  Settings limits_;
  std::function<bool()> keepGoing_;
  std::chrono::steady_clock::time_point started_{};
  long long deadlineMs_ = 0;
  std::chrono::steady_clock::time_point readSince_{};  // the first read(); epoch until then
  Ending ending_ = Ending::None;
};

}  // namespace tv::http
