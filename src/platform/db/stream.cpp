// Stream: a byte buffer with a charset for text reads and writes, loaded from and saved to files.
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "platform/db/db.h"
#include "platform/text/charset.h"

namespace tv::db {

void Stream::SetType(int type) {
  if (type != 1 && type != 2) throw DbError("stream type must be 1 (bytes) or 2 (text)");
  type_ = type;
}

void Stream::SetCharset(std::string_view charset) {
  if (!text::isKnownCharset(charset)) throw DbError("unknown charset: " + std::string(charset));
  charset_ = std::string(charset);
}

void Stream::Open(int) {
  buffer_.clear();
  position_ = 0;
}

// Overwrites from the current position and grows the buffer when the write runs past its end: with
// "abcdef" at position 4, Write("XYZ") gives "abcdXYZ" and position 7.
void Stream::Write(std::string_view bytes) {
  size_t at = static_cast<size_t>(position_);
  if (at + bytes.size() > buffer_.size()) buffer_.resize(at + bytes.size());
  buffer_.replace(at, bytes.size(), bytes);
  position_ = static_cast<int64_t>(at + bytes.size());
}

void Stream::WriteText(std::string_view text) {
  auto bytes = text::encode(text, charset_);
  if (!bytes) throw DbError("unknown charset: " + charset_);
  Write(*bytes);
}

std::string Stream::Read(int64_t count) {
  size_t at = static_cast<size_t>(position_);
  // A negative count reads everything from the position to the end; a count larger than what is
  // left is cut to what is left.
  size_t n = count < 0 ? buffer_.size() - at : std::min<size_t>(static_cast<size_t>(count), buffer_.size() - at);
  std::string out = buffer_.substr(at, n);
  position_ += static_cast<int64_t>(n);
  return out;
}

std::string Stream::ReadText(int64_t count) {
  std::string_view rest = std::string_view(buffer_).substr(static_cast<size_t>(position_));
  std::string name;
  for (char c : charset_)
    if (c != ' ' && c != '-') name += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // The charset name is compared lower-cased with spaces and hyphens removed, so "UTF-8" and "utf
  // 8" both match; the byte order mark is skipped only when reading starts at position 0.
  bool utf8 = name == "utf8";
  if (position_ == 0 && utf8 && rest.substr(0, 3) == "\xEF\xBB\xBF") rest.remove_prefix(3);
  auto decoded = text::decode(rest, charset_);
  if (!decoded) throw DbError("unknown charset: " + charset_);
  // The whole rest is decoded and the position moves to the end, whatever count is.
  position_ = Size();
  if (count < 0) return *decoded;
  // Character count, not bytes: cut after `count` code points.
  size_t i = 0;
  // Each step takes one lead byte and then every following byte of the form 10xxxxxx, so count 2
  // on "é1" (C3 A9 31) keeps all three bytes.
  for (int64_t n = 0; n < count && i < decoded->size(); ++n) {
    ++i;
    while (i < decoded->size() && (static_cast<unsigned char>((*decoded)[i]) & 0xC0) == 0x80) ++i;
  }
  return decoded->substr(0, i);
}

void Stream::SetPosition(int64_t position) {
  // The end itself is a valid position, where the next Write appends.
  if (position < 0 || position > Size()) throw DbError("stream position out of range");
  position_ = position;
}

void Stream::SetEOS() { buffer_.resize(static_cast<size_t>(position_)); }

void Stream::LoadFromFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw DbError("cannot open file " + path + ": " + std::strerror(errno));
  std::ostringstream content;
  content << in.rdbuf();
  if (in.bad()) throw DbError("cannot read file " + path);
  buffer_ = content.str();
  position_ = 0;
}

void Stream::SaveToFile(const std::string& path, int options) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // Only options 2 lets an existing file be replaced; any other value refuses it before anything
  // is written.
  if (options != 2 && fs::exists(path, ec)) throw DbError("file already exists: " + path);
  // Write beside the target and rename over it, so readers never see half a file.
  std::random_device rd;
  // The random suffix keeps two saves of the same path from sharing one temporary file.
  std::string temp = path + ".tmp" + std::to_string(rd());
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) throw DbError("cannot write file " + path + ": " + std::strerror(errno));
    out.write(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
    out.flush();
    if (!out) {
      out.close();
      fs::remove(temp, ec);
      throw DbError("cannot write file " + path);
    }
  }
  // On a failed rename the temporary file is removed and the target is left as it was.
  fs::rename(temp, path, ec);
  if (ec) {
    fs::remove(temp, ec);
    throw DbError("cannot write file " + path);
  }
}

void Stream::Close() {
  buffer_.clear();
  position_ = 0;
}

}  // namespace tv::db
