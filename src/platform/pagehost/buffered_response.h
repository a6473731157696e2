// The output rules every host shares: output is buffered until the first Flush and then
// sent as written; Redirect before a Flush answers with a redirect status, after one with a
// script; End and Redirect unwind the page with PageEnd. A host supplies the transport.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/pagehost/pagehost.h"

namespace tv::page {

// Status line and headers of a response.
struct ResponseHead {
  int status = 200;
  std::string contentType = "text/html; charset=utf-8";
  std::vector<std::pair<std::string, std::string>> headers;
};

class BufferedResponse : public Response {
 public:
  void Write(std::string_view text) override;
  void Flush() override;
  bool IsClientConnected() const override { return connected_; }
  [[noreturn]] void End() override;
  [[noreturn]] void Redirect(std::string_view url) override;
  void SetStatus(int code) override;
  void SetContentType(std::string_view type) override;
  void AddHeader(std::string_view name, std::string_view value) override;
  void Clear() override { buffer_.clear(); }

  // Completes the response at the page boundary: what is still buffered is sent (as a
  // whole response when nothing was flushed yet). Safe to call more than once.
  void finish();
  // True once the head has been sent (after the first Flush or finish).
  bool committed() const { return committed_; }
  // The output written and not yet sent.
  const std::string& buffered() const { return buffer_; }
  // The target of a Redirect, "" when none.
  const std::string& redirectTarget() const { return redirect_; }
  // The status and headers as they stand.
  const ResponseHead& head() const { return head_; }

 protected:
  // Sends the head of a streamed response (its length unknown); false when the browser is gone.
  virtual bool sendStreamHead(const ResponseHead& head) = 0;
  // Sends a piece of a streamed body; false when the browser is gone.
  virtual bool sendChunk(std::string_view bytes) = 0;
  // Ends a streamed body.
  virtual void endStream() = 0;
  // Sends a complete response with a known body; false when the browser is gone.
  virtual bool sendWhole(const ResponseHead& head, std::string_view body) = 0;
  // Marks the browser as gone (a transport failure noticed elsewhere).
  void setDisconnected() { connected_ = false; }

 private:
  ResponseHead head_;
  std::string buffer_;
  std::string redirect_;
  bool committed_ = false;
  bool finished_ = false;
  bool connected_ = true;
};

// Text for a header value: CR, LF and NUL removed, so outside input cannot add headers.
std::string headerSafe(std::string_view value);
// A JavaScript string literal body for text placed inside "..." or '...': quotes,
// backslashes, line breaks (U+2028 and U+2029 too) and "<" escaped, so the text can close
// neither the string nor the script ("</script" becomes "\x3C/script").
std::string jsStringSafe(std::string_view text);

}  // namespace tv::page
