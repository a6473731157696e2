// Literal scanning for marker regions. Markers are literal text around a lazy gap that cannot
// cross a line feed, so memmem finds what the general engine would find, many times faster.
// Whenever a case is not provably identical (braces in a marker, invalid UTF-8 in a marker, caseless
// non-ASCII markers, letters with extra caseless forms) the engine itself answers.
#include "toolkit/marker_match.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/text/regexp.h"

namespace tv::toolkit {

namespace {

constexpr std::string_view kEscaped = "\\~!@#%^&*()-+[]<>./?=|$";

// Strict UTF-8 validation (no overlongs, surrogates or values above U+10FFFF), with an
// eight-bytes-at-a-time skip over ASCII.
bool validUtf8(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const size_t n = s.size();
  size_t i = 0;
  while (i < n) {
    unsigned char c = p[i];
    if (c < 0x80) {
      // Skip ASCII runs eight bytes at a time.
      while (i + 8 <= n) {
        uint64_t w;
        std::memcpy(&w, p + i, 8);
        if (w & 0x8080808080808080ull) break;
        i += 8;
      }
      while (i < n && p[i] < 0x80) ++i;
      continue;
    }
    if (c >= 0xE1 && c <= 0xEC) {  // the common three-byte case (CJK), checked inline
      if (i + 3 > n || (p[i + 1] & 0xC0) != 0x80 || (p[i + 2] & 0xC0) != 0x80) return false;
      i += 3;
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

// Byte length of the character at s[i] as the engine sees it: a valid sequence is one
// character, and every byte of an invalid one is a character of its own (the engine reads it
// as U+FFFD). Only this one place needs checking: markers are valid UTF-8, so a marker found
// bytewise in the subject is found at the same place by the engine.
size_t charLengthAt(std::string_view s, size_t i) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  unsigned char c = p[i];
  if (c < 0x80) return 1;
  size_t len;
  uint32_t cp;
  if (c >= 0xC2 && c <= 0xDF) { len = 2; cp = c & 0x1F; }
  else if (c >= 0xE0 && c <= 0xEF) { len = 3; cp = c & 0x0F; }
  else if (c >= 0xF0 && c <= 0xF4) { len = 4; cp = c & 0x07; }
  else return 1;
  if (i + len > s.size()) return 1;
  for (size_t k = 1; k < len; ++k) {
    if ((p[i + k] & 0xC0) != 0x80) return 1;
    cp = (cp << 6) | (p[i + k] & 0x3F);
  }
  if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
    return 1;
  return len;
}

bool hasBrace(std::string_view s) { return s.find_first_of("{}") != std::string_view::npos; }

bool isAscii(std::string_view s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

std::string asciiLower(std::string_view s) {
  std::string out(s.size(), '\0');
  for (size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    out[i] = static_cast<char>(c | ((static_cast<unsigned char>(c - 'A') < 26u) << 5));
  }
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
  if (needle.size() == 1) {  // a one-byte end marker (a quote) is common; memchr is the faster scan
    const void* r = std::memchr(hay.data() + from, needle[0], to - from);
    return r ? static_cast<size_t>(static_cast<const char*>(r) - hay.data()) : std::string_view::npos;
  }
  const void* r = ::memmem(hay.data() + from, to - from, needle.data(), needle.size());
  return r ? static_cast<size_t>(static_cast<const char*>(r) - hay.data()) : std::string_view::npos;
}

bool isAsciiLetter(unsigned char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }

// Finds an ASCII needle in a subject, letter case ignored or not. Caseless searches jump
// between occurrences of a byte of the needle that has no other case (markers nearly always
// hold one: "<", "=", a quote) and compare the rest; a needle of letters only searches a
// lower-cased copy of the subject, made once. Exact searches do the same when the needle holds
// a byte that is rare in HTML ("!" in a comment), else leave the work to memmem.
class Finder {
 public:
  Finder(std::string_view subject, std::string_view needle, bool ignoreCase)
      : subject_(subject), needle_(needle), ignoreCase_(ignoreCase) {
    // Prefer a byte that is rare in HTML; any non-letter beats a letter. Bytes of multi-byte
    // characters are never anchors: in Chinese text their lead bytes are everywhere.
    static constexpr std::string_view kCommon = " <>\"=/.";
    size_t bestRank = 0;
    for (size_t i = 0; i < needle.size(); ++i) {
      unsigned char c = static_cast<unsigned char>(needle[i]);
      if (isAsciiLetter(c) || c >= 0x80) continue;
      size_t at = kCommon.find(static_cast<char>(c));
      size_t rank = at == std::string_view::npos ? kCommon.size() + 1 : at + 1;
      if (anchor_ == std::string_view::npos || rank > bestRank) {
        anchor_ = i;
        bestRank = rank;
      }
    }
    if (!ignoreCase_) {
      if (needle.size() < 2 || bestRank <= kCommon.size()) anchor_ = std::string_view::npos;
      return;
    }
    lowNeedle_ = asciiLower(needle);
    if (anchor_ == std::string_view::npos) lowSubject_ = asciiLower(subject);
  }

  // Position of the first occurrence starting in [from, to - needle size], or npos.
  size_t find(size_t from, size_t to) const {
    if (anchor_ == std::string_view::npos)
      return ignoreCase_ ? search(lowSubject_, from, to, lowNeedle_) : search(subject_, from, to, needle_);
    if (to > subject_.size()) to = subject_.size();
    const size_t m = needle_.size();
    if (from > to || to - from < m) return std::string_view::npos;
    const char a = needle_[anchor_];
    const char* base = subject_.data();
    size_t pos = from + anchor_;
    const size_t lastAnchor = to - m + anchor_;
    while (pos <= lastAnchor) {
      const void* hit = std::memchr(base + pos, a, lastAnchor + 1 - pos);
      if (!hit) break;
      size_t at = static_cast<size_t>(static_cast<const char*>(hit) - base);
      size_t start = at - anchor_;
      if (matchesAt(start)) return start;
      pos = at + 1;
    }
    return std::string_view::npos;
  }

 private:
  static unsigned char asciiLowerByte(unsigned char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c;
  }
  bool matchesAt(size_t start) const {
    const char* at = subject_.data() + start;
    const size_t m = needle_.size();
    if (!ignoreCase_) return std::memcmp(at, needle_.data(), m) == 0;
    size_t k = 0;
    while (k < m && asciiLowerByte(static_cast<unsigned char>(at[k])) == static_cast<unsigned char>(lowNeedle_[k])) ++k;
    return k == m;
  }
  std::string_view subject_, needle_;
  bool ignoreCase_;
  std::string lowNeedle_, lowSubject_;
  size_t anchor_ = std::string_view::npos;
};

std::vector<Span> toSpans(const std::vector<text::ByteRange>& ranges) {
  std::vector<Span> spans;
  spans.reserve(ranges.size());
  for (const auto& r : ranges) spans.push_back({r.offset, r.length});
  return spans;
}

// The first line feed at or after a gap's start. Gaps only move right, so the one found is
// searched for again only once a gap has passed it (a page without line feeds is scanned once).
class NextLineFeed {
 public:
  explicit NextLineFeed(std::string_view subject) : s_(subject) {}
  size_t from(size_t gap) {
    if (!known_ || at_ < gap) {
      const void* found = std::memchr(s_.data() + gap, '\n', s_.size() - gap);
      at_ = found ? static_cast<size_t>(static_cast<const char*>(found) - s_.data()) : s_.size();
      known_ = true;
    }
    return at_;
  }

 private:
  std::string_view s_;
  size_t at_ = 0;
  bool known_ = false;
};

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
  return toSpans(re.ExecuteRanges(subject));
}

std::vector<Span> FindRegions(std::string_view subject, std::string_view start, std::string_view last,
                              bool ignoreCase, bool global) {
  if (start.empty() || last.empty() || hasBrace(start) || hasBrace(last) || !validUtf8(start) || !validUtf8(last) ||
      (ignoreCase && caselessNeedsEngine(subject, start, last)))
    return FindRegionsByRegex(subject, start, last, ignoreCase, global);

  const Finder findStart(subject, start, ignoreCase), findLast(subject, last, ignoreCase);
  const size_t n = subject.size();
  std::vector<Span> spans;
  size_t pos = 0;
  NextLineFeed nextLineFeed(subject);
  while (pos < n) {
    size_t p = findStart.find(pos, n);
    if (p == std::string_view::npos) break;
    size_t gap = p + start.size();
    if (gap >= n) break;  // no room for the gap here nor after
    if (subject[gap] == '\n') {
      pos = p + 1;
      continue;
    }
    size_t gapMin = gap + charLengthAt(subject, gap);
    const size_t lf = nextLineFeed.from(gap);
    // The end marker may begin at the line feed itself, never after it.
    size_t q = findLast.find(gapMin, lf + last.size());
    if (q != std::string_view::npos) {
      spans.push_back({p, q + last.size() - p});
      if (!global) break;
      pos = q + last.size();
      continue;
    }
    if (lf == n) break;
    // Every later start whose gap begins before this line feed has a smaller window.
    size_t next = lf + 1 > start.size() ? lf + 1 - start.size() : 0;
    pos = next > p + 1 ? next : p + 1;
  }
  return spans;
}

std::vector<Span> FindLiteral(std::string_view subject, std::string_view needle, bool ignoreCase) {
  if (needle.empty()) return {};
  if (!validUtf8(needle) ||
      (ignoreCase && caselessNeedsEngine(subject, needle, ""))) {
    // Braces are escaped as well: the needle is matched as plain text, whatever it holds.
    std::string pattern;
    for (char c : EscapeMarker(needle)) {
      if (c == '{' || c == '}') pattern += '\\';
      pattern += c;
    }
    return toSpans(text::RegExp(pattern, ignoreCase, true).ExecuteRanges(subject));
  }
  const Finder finder(subject, needle, ignoreCase);
  std::vector<Span> spans;
  for (size_t p = finder.find(0, subject.size()); p != std::string_view::npos;
       p = finder.find(p + needle.size(), subject.size()))
    spans.push_back({p, needle.size()});
  return spans;
}

// Position of byte c in s at or after from, or npos. Tags lie close together in markup, where
// a few inline steps beat a library call; long text runs go to memchr.
size_t findByte(std::string_view s, size_t from, char c) {
  const size_t n = s.size();
  for (size_t end = std::min(n, from + 16); from < end; ++from)
    if (s[from] == c) return from;
  if (from >= n) return std::string_view::npos;
  const void* hit = std::memchr(s.data() + from, c, n - from);
  return hit ? static_cast<size_t>(static_cast<const char*>(hit) - s.data()) : std::string_view::npos;
}

std::vector<Span> FindTags(std::string_view subject) {
  std::vector<Span> spans;
  const size_t n = subject.size();
  size_t pos = 0;
  while (pos < n) {
    size_t p = findByte(subject, pos, '<');
    if (p == std::string_view::npos) break;
    if (p + 1 >= n) break;
    if (subject[p + 1] == '\n') {
      pos = p + 1;
      continue;
    }
    size_t after = p + 1 + charLengthAt(subject, p + 1);
    size_t gt = after <= n ? findByte(subject, after, '>') : std::string_view::npos;
    if (gt == std::string_view::npos) break;  // no later "<" can close either
    spans.push_back({p, gt + 1 - p});
    pos = gt + 1;
  }
  return spans;
}

// Length of "s+cript" (letter case ignored) at s[i], or 0. With closing true the token is
// "s+cript>" instead.
size_t scriptTokenAt(std::string_view s, size_t i, bool closing) {
  size_t j = i;
  while (j < s.size() && (s[j] | 0x20) == 's') ++j;
  if (j == i) return 0;
  std::string_view rest = closing ? "cript>" : "cript";
  if (s.size() - j < rest.size()) return 0;
  for (size_t k = 0; k < rest.size(); ++k)
    if ((s[j + k] | 0x20) != rest[k]) return 0;
  return j + rest.size() - i;
}

std::vector<Span> FindScripts(std::string_view subject) {
  // The long s is one more caseless "s" for the engine; such a text is left to it.
  if (subject.find("\xC5\xBF") != std::string_view::npos)
    return toSpans(text::RegExp("(<s+cript(.+?)<\\/s+cript>)", true, true).ExecuteRanges(subject));
  std::vector<Span> spans;
  const size_t n = subject.size();
  size_t pos = 0;
  NextLineFeed nextLineFeed(subject);
  while (pos < n) {
    size_t p = findByte(subject, pos, '<');
    if (p == std::string_view::npos) break;
    size_t token = scriptTokenAt(subject, p + 1, false);
    if (token == 0) {
      pos = p + 1;
      continue;
    }
    size_t gap = p + 1 + token;
    if (gap >= n) break;
    if (subject[gap] == '\n') {
      pos = p + 1;
      continue;
    }
    size_t gapMin = gap + charLengthAt(subject, gap);
    const size_t lf = nextLineFeed.from(gap);
    // The nearest "</s+cript>" that begins in the gap's line.
    size_t end = std::string_view::npos;
    for (size_t q = gapMin; q < lf;) {
      q = subject.find("</", q);
      if (q == std::string_view::npos || q >= lf) break;
      size_t closing = scriptTokenAt(subject, q + 2, true);
      if (closing != 0) {
        end = q + 2 + closing;
        break;
      }
      ++q;
    }
    if (end != std::string_view::npos) {
      spans.push_back({p, end - p});
      pos = end;
      continue;
    }
    if (lf == n) break;
    // Any later opening tag before this line feed has its gap inside the same line.
    pos = std::max(p + 1, lf);
  }
  return spans;
}

// Removes backspace, tab, line feed and carriage return. Pages are long and these bytes are
// rare between runs of text, so whole runs are copied at once; the bytes are found sixteen at
// a time with SSE2 compares, or eight at a time elsewhere.
std::string RemoveLineControls(std::string_view s) {
  auto isControl = [](unsigned char c) { return c == 8 || c == 9 || c == 10 || c == 13; };
  std::string out;
  out.reserve(s.size());
  const size_t n = s.size();
  size_t runStart = 0, i = 0;
  auto cut = [&](size_t at) {
    out.append(s.data() + runStart, at - runStart);
    runStart = at + 1;
  };
#if defined(__SSE2__)
  const __m128i backspace = _mm_set1_epi8(8), tab = _mm_set1_epi8(9), lf = _mm_set1_epi8(10), cr = _mm_set1_epi8(13);
  auto controls = [&](size_t at) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + at));
    const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, backspace), _mm_cmpeq_epi8(v, tab)),
                                     _mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr)));
    return static_cast<uint32_t>(_mm_movemask_epi8(hit));
  };
  for (; i + 32 <= n; i += 32) {
    for (uint32_t mask = controls(i) | controls(i + 16) << 16; mask != 0; mask &= mask - 1)
      cut(i + static_cast<size_t>(std::countr_zero(mask)));
  }
#else
  while (i + 8 <= n) {
    uint64_t w;
    std::memcpy(&w, s.data() + i, 8);
    // Any byte below 14 in the word? (the classic "has less than" bit trick)
    if (((w - 0x0E0E0E0E0E0E0E0Eull) & ~w & 0x8080808080808080ull) == 0) {
      i += 8;
      continue;
    }
    for (size_t end = i + 8; i < end; ++i)
      if (isControl(static_cast<unsigned char>(s[i]))) cut(i);
  }
#endif
  for (; i < n; ++i)
    if (isControl(static_cast<unsigned char>(s[i]))) cut(i);
  out.append(s.data() + runStart, n - runStart);
  return out;
}

void EraseSpans(std::string& s, const std::vector<Span>& spans) {
  if (spans.empty()) return;
  size_t to = spans[0].offset, from = spans[0].offset + spans[0].length;
  for (size_t i = 1; i <= spans.size(); ++i) {
    size_t end = i < spans.size() ? spans[i].offset : s.size();
    std::memmove(s.data() + to, s.data() + from, end - from);
    to += end - from;
    if (i < spans.size()) from = spans[i].offset + spans[i].length;
  }
  s.resize(to);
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
