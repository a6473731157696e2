// The output rules every host shares.
#include "platform/pagehost/buffered_response.h"

namespace tv::page {

// Removes the bytes rather than replacing them. For example, "a\r\nSet-Cookie: x" becomes
// "aSet-Cookie: x", which is still one header value.
std::string headerSafe(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (char c : value)
    if (c != '\r' && c != '\n' && c != '\0') out += c;
  return out;
}

std::string jsStringSafe(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // U+2028 and U+2029 end a line inside a script as LF does.
    if (c == '\xE2' && i + 2 < text.size() && text[i + 1] == '\x80' && (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
      out += text[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      i += 2;
      continue;
    }
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\'': out += "\\'"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      // With "<" written as \x3C, the text cannot close the surrounding script block, yet the
      // string still evaluates to the same characters.
      case '<': out += "\\x3C"; break;
      default: out += c;
    }
  }
  return out;
}

void BufferedResponse::Write(std::string_view text) {
  if (finished_) return;
  // Before commit, text only grows buffer_, so Clear, Redirect and the status and header setters
  // can still change everything that will be sent.
  if (!committed_) {
    buffer_.append(text);
    return;
  }
  // After the first Flush, output goes out as written.
  if (connected_ && !sendChunk(text)) connected_ = false;
}

void BufferedResponse::Flush() {
  if (finished_) return;
  if (!committed_) {
    committed_ = true;
    // committed_ is set even when the head fails to send, so later writes go straight to the
    // transport path, which then skips sending because connected_ is false.
    if (connected_ && !sendStreamHead(head_)) connected_ = false;
  }
  if (!buffer_.empty()) {
    if (connected_ && !sendChunk(buffer_)) connected_ = false;
    // The buffer is cleared even after a failed send, so the same text is never sent twice.
    buffer_.clear();
  }
}

void BufferedResponse::End() { throw PageEnd{}; }

void BufferedResponse::Redirect(std::string_view url) {
  redirect_ = headerSafe(url);
  if (!committed_) {
    buffer_.clear();
    head_.status = 302;
    head_.headers.emplace_back("Location", redirect_);
    // A small body for clients that do not follow the Location header; the target is
    // kept harmless inside the attribute.
    std::string safe;
    // Quotes and angle brackets become underscores: a target of a"><b gives the href a___b.
    for (char c : redirect_) safe += (c == '"' || c == '<' || c == '>') ? '_' : c;
    buffer_ = "<html><body><a href=\"" + safe + "\">Object moved</a></body></html>";
  } else {
    // After commit the head is already out, so the redirect can only travel in the body as a
    // script.
    Write("<script language=\"javascript\">location.href=\"" + jsStringSafe(redirect_) + "\";</script>");
  }
  throw PageEnd{};
}

void BufferedResponse::SetStatus(int code) {
  if (!committed_) head_.status = code;
}

void BufferedResponse::SetContentType(std::string_view type) {
  if (!committed_) head_.contentType = headerSafe(type);
}

void BufferedResponse::AddHeader(std::string_view name, std::string_view value) {
  if (!committed_) head_.headers.emplace_back(headerSafe(name), headerSafe(value));
}

void BufferedResponse::finish() {
  if (finished_) return;
  if (!committed_) {
    committed_ = true;
    // An unflushed page goes out in one sendWhole call with its body complete; a flushed one sends
    // its remaining chunk and then ends the stream.
    if (connected_ && !sendWhole(head_, buffer_)) connected_ = false;
    buffer_.clear();
  } else {
    if (!buffer_.empty() && connected_ && !sendChunk(buffer_)) connected_ = false;
    buffer_.clear();
    if (connected_) endStream();
  }
  // Set even after a transport failure, so a second call returns at once.
  finished_ = true;
}

}  // namespace tv::page
