// UCase, LCase and case-insensitive equality with Unicode simple case mapping (utf8proc);
// ASCII text never leaves the byte loop.
#include <utf8proc.h>

#include "platform/text/casefold.h"
#include "platform/text/strings.h"
#include "platform/text/utf8_scan.h"

namespace tv::text {
namespace {

// CJK, kana, Yi and Hangul have no letter case: pages are full of them, so they skip the
// table look-up.
bool caseless(char32_t cp) { return (cp >= 0x2E00 && cp < 0xA640) || (cp >= 0xAC00 && cp < 0xFF00); }

}  // namespace

namespace detail {

char32_t upperChar(char32_t cp) {
  if (cp < 0x80) return (cp >= 'a' && cp <= 'z') ? cp - 32 : cp;
  // utf8proc upper-cases the sharp s to U+1E9E; Unicode's simple mapping leaves it alone.
  if (cp == 0xDF || caseless(cp)) return cp;
  return static_cast<char32_t>(utf8proc_toupper(static_cast<utf8proc_int32_t>(cp)));
}

char32_t lowerChar(char32_t cp) {
  if (cp < 0x80) return (cp >= 'A' && cp <= 'Z') ? cp + 32 : cp;
  if (caseless(cp)) return cp;
  return static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(cp)));
}

char32_t foldChar(char32_t cp) { return lowerChar(upperChar(cp)); }

}  // namespace detail

namespace {

// Maps every character through f; invalid bytes are copied unchanged so nothing is lost.
template <typename F>
std::string mapChars(std::string_view s, F f) {
  std::string out;
  out.reserve(s.size());
  if (isAscii(s)) {
    for (char c : s) out += static_cast<char>(f(static_cast<char32_t>(c)));
    return out;
  }
  size_t i = 0;
  while (i < s.size()) {
    const size_t len = detail::sequenceLength(s, i);
    if (len == 0) {
      out += s[i++];
      continue;
    }
    appendUtf8(out, f(decodeUtf8(s, i)));
  }
  return out;
}

}  // namespace

std::string UCase(std::string_view s) { return mapChars(s, detail::upperChar); }

std::string LCase(std::string_view s) { return mapChars(s, detail::lowerChar); }

bool EqualsNoCase(std::string_view a, std::string_view b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    const auto ca = static_cast<unsigned char>(a[i]);
    const auto cb = static_cast<unsigned char>(b[j]);
    if (ca < 0x80 && cb < 0x80) {
      if (detail::lowerChar(ca) != detail::lowerChar(cb)) return false;
      ++i, ++j;
      continue;
    }
    const size_t la = detail::sequenceLength(a, i);
    const size_t lb = detail::sequenceLength(b, j);
    if (la == 0 || lb == 0) {  // an invalid byte equals only the same invalid byte
      if (la != lb || ca != cb) return false;
      ++i, ++j;
      continue;
    }
    if (detail::foldChar(decodeUtf8(a, i)) != detail::foldChar(decodeUtf8(b, j))) return false;
  }
  return i == a.size() && j == b.size();
}

}  // namespace tv::text
