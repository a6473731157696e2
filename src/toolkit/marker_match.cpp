// Literal scanning for marker regions. Markers are literal text around a lazy gap that cannot
// cross a line feed, so memmem finds what the general engine would find, many times faster.
// Whenever a case is not provably identical (braces in a marker, invalid UTF-8, caseless
// non-ASCII markers, letters with extra caseless forms) the engine itself answers.
#include "toolkit/marker_match.h"

#include <cstring>
#include <string.h>

#include "platform/text/regexp.h"

namespace tv::toolkit {

namespace {

constexpr std::string_view kEscaped = "\\~!@#%^&*()-+[]<>./?=|$";

// Strict UTF-8 validation (no overlongs, surrogates or values above U+10FFFF), with an
// eight-bytes-at-a-time skip over ASCII.
bool validUtf8(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  size_t n = s.size(), i = 0;
  while (i < n) {
    if (i + 8 <= n) {
      uint64_t w;
      std::memcpy(&w, p + i, 8);
      if ((w & 0x8080808080808080ull) == 0) {
        i += 8;
        continue;
      }
    }
    unsigned char c = p[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t len;
    uint32_t cp;
    if (c >= 0xC2 && c <= 0xDF) { len = 2; cp = c & 0x1F; }
    else if (c >= 0xE0 && c <= 0xEF) { len = 3; cp = c & 0x0F; }
    else if (c >= 0xF0 && c <= 0xF4) { len = 4; cp = c & 0x07; }
    else return false;
    if (i + len > n) return false;
    for (size_t k = 1; k < len; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (p[i + k] & 0x3F);
    }
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += len;
  }
  return true;
}

size_t charLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  return 4;
}

bool hasBrace(std::string_view s) { return s.find_first_of("{}") != std::string_view::npos; }

bool isAscii(std::string_view s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

std::string asciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return out;
}

// Besides its other case, "k" also matches the Kelvin sign and "s" the long s when letter
// case is ignored; a subject holding either is left to the engine.
bool caselessNeedsEngine(std::string_view subject, std::string_view a, std::string_view b) {
  if (!isAscii(a) || !isAscii(b)) return true;
  auto hasKS = [](std::string_view m) { return m.find_first_of("kKsS") != std::string_view::npos; };
  if (!hasKS(a) && !hasKS(b)) return false;
  return subject.find("\xE2\x84\xAA") != std::string_view::npos ||
         subject.find("\xC5\xBF") != std::string_view::npos;
}

// Position of needle in hay[from, to), or npos.
size_t search(std::string_view hay, size_t from, size_t to, std::string_view needle) {
  if (to > hay.size()) to = hay.size();
  if (from > to || to - from < needle.size()) return std::string_view::npos;
  const void* r = ::memmem(hay.data() + from, to - from, needle.data(), needle.size());
  return r ? static_cast<size_t>(static_cast<const char*>(r) - hay.data()) : std::string_view::npos;
}

std::vector<Span> toSpans(const std::vector<text::Match>& matches) {
  std::vector<Span> spans;
  spans.reserve(matches.size());
  for (const auto& m : matches) spans.push_back({m.byteOffset, m.byteLength});
  return spans;
}

}  // namespace

std::string EscapeMarker(std::string_view marker) {
  std::string out;
  out.reserve(marker.size() + 8);
  for (char c : marker) {
    if (kEscaped.find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

std::string RegionPattern(std::string_view start, std::string_view last) {
  return "(" + EscapeMarker(start) + ")(.+?)(" + EscapeMarker(last) + ")";
}

std::vector<Span> FindRegionsByRegex(std::string_view subject, std::string_view start, std::string_view last,
                                     bool ignoreCase, bool global) {
  text::RegExp re(RegionPattern(start, last), ignoreCase, global);
  return toSpans(re.Execute(subject));
}

std::vector<Span> FindRegions(std::string_view subject, std::string_view start, std::string_view last,
                              bool ignoreCase, bool global) {
  if (start.empty() || last.empty() || hasBrace(start) || hasBrace(last) || !validUtf8(subject) ||
      !validUtf8(start) || !validUtf8(last) || (ignoreCase && caselessNeedsEngine(subject, start, last)))
    return FindRegionsByRegex(subject, start, last, ignoreCase, global);

  std::string lowered, lowStart, lowLast;
  std::string_view hay = subject, s = start, l = last;
  if (ignoreCase) {
    lowered = asciiLower(subject);
    lowStart = asciiLower(start);
    lowLast = asciiLower(last);
    hay = lowered;
    s = lowStart;
    l = lowLast;
  }
  const size_t n = subject.size();
  std::vector<Span> spans;
  size_t pos = 0;
  while (pos < n) {
    size_t p = search(hay, pos, n, s);
    if (p == std::string_view::npos) break;
    size_t gap = p + s.size();
    if (gap >= n) break;  // no room for the gap here nor after
    if (subject[gap] == '\n') {
      pos = p + 1;
      continue;
    }
    size_t gapMin = gap + charLength(static_cast<unsigned char>(subject[gap]));
    size_t lf = subject.find('\n', gap);
    if (lf == std::string_view::npos) lf = n;
    // The end marker may begin at the line feed itself, never after it.
    size_t q = search(hay, gapMin, lf + l.size(), l);
    if (q != std::string_view::npos) {
      spans.push_back({p, q + l.size() - p});
      if (!global) break;
      pos = q + l.size();
      continue;
    }
    if (lf == n) break;
    // Every later start whose gap begins before this line feed has a smaller window.
    size_t next = lf + 1 > s.size() ? lf + 1 - s.size() : 0;
    pos = next > p + 1 ? next : p + 1;
  }
  return spans;
}

std::vector<Span> FindLiteral(std::string_view subject, std::string_view needle, bool ignoreCase) {
  if (needle.empty()) return {};
  if (!validUtf8(subject) || !validUtf8(needle) || (ignoreCase && caselessNeedsEngine(subject, needle, ""))) {
    // Braces are escaped as well: the needle is matched as plain text, whatever it holds.
    std::string pattern;
    for (char c : EscapeMarker(needle)) {
      if (c == '{' || c == '}') pattern += '\\';
      pattern += c;
    }
    return toSpans(text::RegExp(pattern, ignoreCase, true).Execute(subject));
  }
  std::string lowered, lowNeedle;
  std::string_view hay = subject, nd = needle;
  if (ignoreCase) {
    lowered = asciiLower(subject);
    lowNeedle = asciiLower(needle);
    hay = lowered;
    nd = lowNeedle;
  }
  std::vector<Span> spans;
  size_t pos = 0;
  while (true) {
    size_t p = search(hay, pos, hay.size(), nd);
    if (p == std::string_view::npos) break;
    spans.push_back({p, nd.size()});
    pos = p + nd.size();
  }
  return spans;
}

std::vector<Span> FindTags(std::string_view subject) {
  if (!validUtf8(subject)) return toSpans(text::RegExp("<(.[^>]*)>", true, true).Execute(subject));
  std::vector<Span> spans;
  const size_t n = subject.size();
  size_t pos = 0;
  while (pos < n) {
    const void* lt = std::memchr(subject.data() + pos, '<', n - pos);
    if (!lt) break;
    size_t p = static_cast<size_t>(static_cast<const char*>(lt) - subject.data());
    if (p + 1 >= n) break;
    if (subject[p + 1] == '\n') {
      pos = p + 1;
      continue;
    }
    size_t after = p + 1 + charLength(static_cast<unsigned char>(subject[p + 1]));
    size_t gt = after <= n ? subject.find('>', after) : std::string_view::npos;
    if (gt == std::string_view::npos) break;  // no later "<" can close either
    spans.push_back({p, gt + 1 - p});
    pos = gt + 1;
  }
  return spans;
}

std::string RemoveSpans(std::string_view subject, const std::vector<Span>& spans) {
  if (spans.empty()) return std::string(subject);
  std::string out;
  out.reserve(subject.size());
  size_t at = 0;
  for (const auto& sp : spans) {
    out.append(subject.data() + at, sp.offset - at);
    at = sp.offset + sp.length;
  }
  out.append(subject.data() + at, subject.size() - at);
  return out;
}

}  // namespace tv::toolkit
