// UTF-8 decoding, encoding and counting: the character model every text helper stands on.
#include <cstdint>
#include <cstring>

#include "platform/text/strings.h"
#include "platform/text/utf8_scan.h"

namespace tv::text {
namespace {

// The top bit of each of the eight bytes; a word ANDed with it is zero only when all eight bytes
// are below 0x80.
constexpr uint64_t kHighBits = 0x8080808080808080ull;

bool isContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Eight bytes at p are all ASCII.
bool asciiWord(const char* p) {
  uint64_t w;
  // memcpy reads eight bytes whatever the alignment of p, without breaking aliasing rules.
  std::memcpy(&w, p, sizeof w);
  return (w & kHighBits) == 0;
}

}  // namespace

namespace detail {

// Follows the well-formed byte ranges: C2..DF for two bytes, E0..EF for three and F0..F4 for four,
// with the second byte narrowed where needed. E0 80 80 (overlong) and ED A0 80 (a surrogate) give
// 0, as do C0, C1, F5..FF and a stray continuation byte.
size_t sequenceLength(std::string_view s, size_t i) {
  const size_t n = s.size();
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) return 1;
  auto at = [&](size_t k) { return static_cast<unsigned char>(s[i + k]); };
  if (b0 >= 0xC2 && b0 <= 0xDF) return (i + 1 < n && isContinuation(at(1))) ? 2 : 0;
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    // i + 2 >= n means fewer than three bytes remain, so a sequence cut off at the end of the text
    // is invalid.
    if (i + 2 >= n) return 0;
    const unsigned char b1 = at(1);
    const unsigned char lo = b0 == 0xE0 ? 0xA0 : 0x80;  // no overlongs
    const unsigned char hi = b0 == 0xED ? 0x9F : 0xBF;  // no surrogates
    return (b1 >= lo && b1 <= hi && isContinuation(at(2))) ? 3 : 0;
  }
  if (b0 >= 0xF0 && b0 <= 0xF4) {
    if (i + 3 >= n) return 0;
    const unsigned char b1 = at(1);
    const unsigned char lo = b0 == 0xF0 ? 0x90 : 0x80;  // no overlongs
    const unsigned char hi = b0 == 0xF4 ? 0x8F : 0xBF;  // nothing above U+10FFFF
    return (b1 >= lo && b1 <= hi && isContinuation(at(2)) && isContinuation(at(3))) ? 4 : 0;
  }
  return 0;
}

// Invalid bytes count as one character each and advance one byte, so the loop always moves
// forward. Example: "abc" with n = 5 returns 3 and sets advanced to 3.
size_t advanceChars(std::string_view s, size_t from, size_t n, size_t* advanced) {
  size_t i = from;
  size_t done = 0;
  const size_t size = s.size();
  while (done < n && i < size) {
    // A word is skipped in one step only when at least eight characters are still wanted, so the
    // fast path never passes more than n.
    if (n - done >= 8 && i + 8 <= size && asciiWord(s.data() + i)) {
      i += 8;
      done += 8;
      continue;
    }
    const size_t len = sequenceLength(s, i);
    i += len == 0 ? 1 : len;
    ++done;
  }
  if (advanced) *advanced = done;
  return i;
}

size_t countChars(std::string_view s) {
  size_t count = 0;
  // Asking for s.size() characters is always enough, because every character takes at least one
  // byte.
  advanceChars(s, 0, s.size(), &count);
  return count;
}

bool isCharStart(std::string_view s, size_t pos) {
  if (pos >= s.size()) return pos == s.size();
  if (!isContinuation(static_cast<unsigned char>(s[pos]))) return true;
  // A continuation byte begins a character only when no valid sequence covers it; such a
  // sequence must start at the nearest non-continuation byte within three bytes before it.
  for (size_t back = 1; back <= 3 && back <= pos; ++back) {
    const size_t q = pos - back;
    // For "é" (C3 A9) and pos on A9: back = 1 finds C3, whose sequence length 2 exceeds 1, so A9
    // is inside it and the result is false. If C3 led no valid sequence, length 0 <= 1 would make
    // A9 a character of its own.
    if (!isContinuation(static_cast<unsigned char>(s[q]))) return sequenceLength(s, q) <= back;
  }
  // No lead byte within three bytes back means no valid sequence can cover pos.
  return true;
}

bool isValidUtf8(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const size_t size = s.size();
  size_t i = 0;
  while (i < size) {
    const unsigned char b0 = p[i];
    if (b0 < 0x80) {
      ++i;
      while (i + 8 <= size && asciiWord(s.data() + i)) i += 8;
      continue;
    }
    // Three-byte sequences led by E1..EC or EE..EF (most CJK) need only two continuation
    // bytes: neither overlongs nor surrogates start there.
    if (b0 >= 0xE1 && b0 <= 0xEF && b0 != 0xED) {
      // The two conditions together reject a sequence cut off by the end of the text or broken by
      // a byte that is not a continuation.
      if (i + 2 >= size || !isContinuation(p[i + 1]) || !isContinuation(p[i + 2])) return false;
      i += 3;
      continue;
    }
    const size_t len = sequenceLength(s, i);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

// Each invalid byte becomes the three-byte U+FFFD, so the copy can be longer than s. The offsets
// are recorded in the copy's positions and come out in increasing order.
std::string sanitizeUtf8(std::string_view s, std::vector<size_t>* badOffsets) {
  std::string out;
  out.reserve(s.size() + 16);
  size_t i = 0;
  while (i < s.size()) {
    const size_t len = sequenceLength(s, i);
    if (len == 0) {
      if (badOffsets) badOffsets->push_back(out.size());
      // The UTF-8 encoding of U+FFFD.
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(s.substr(i, len));
      i += len;
    }
  }
  return out;
}

}  // namespace detail

bool isAscii(std::string_view s) {
  size_t i = 0;
  for (; i + 8 <= s.size(); i += 8)
    if (!asciiWord(s.data() + i)) return false;
  for (; i < s.size(); ++i)
    if (static_cast<unsigned char>(s[i]) >= 0x80) return false;
  return true;
}

bool isValidUtf8(std::string_view s) { return detail::isValidUtf8(s); }

char32_t decodeUtf8(std::string_view s, size_t& i) {
  const size_t len = detail::sequenceLength(s, i);
  // Uses sequenceLength's verdict: 1 is ASCII, 2 to 4 are masked and shifted, and 0 gives U+FFFD
  // after one byte. Example: C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
  auto b = [&](size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(s[i + k])); };
  char32_t cp;
  switch (len) {
    case 1: cp = b(0); break;
    case 2: cp = ((b(0) & 0x1F) << 6) | (b(1) & 0x3F); break;
    case 3: cp = ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F); break;
    case 4: cp = ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F); break;
    default: ++i; return 0xFFFD;
  }
  i += len;
  return cp;
}

void appendUtf8(std::string& out, char32_t cp) {
  // Values beyond U+10FFFF and surrogates are written as U+FFFD, so the output is always valid
  // UTF-8.
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;  // never write invalid text
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

size_t byteOffsetOfChar(std::string_view s, long pos) {
  // Position 1 or less is byte 0. Position Len + 1 or more is s.size(), because advanceChars stops
  // at the end.
  if (pos <= 1) return 0;
  return detail::advanceChars(s, 0, static_cast<size_t>(pos - 1));
}

long charPosOfByte(std::string_view s, size_t offset) {
  // An offset past the end is clamped, and the characters before it are counted. In "héllo", byte
  // 3 (after the two-byte é) gives 2 + 1 = 3.
  if (offset > s.size()) offset = s.size();
  return static_cast<long>(detail::countChars(s.substr(0, offset))) + 1;
}

long Len(std::string_view s) { return static_cast<long>(detail::countChars(s)); }

}  // namespace tv::text
