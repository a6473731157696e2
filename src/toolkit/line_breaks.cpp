// Folding a page onto one line: which breaks become a space, which become character
// references inside preformatted text, and which simply go.
#include "toolkit/line_breaks.h"

#include <utf8proc.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <initializer_list>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/text/utf8_scan.h"

namespace tv::toolkit {

namespace {

// A tag longer than this is not read back to its name: keeps the look-around of a break bounded.
constexpr size_t kMaxTag = 1024;

bool isControl(unsigned char c) { return c == 8 || c == 9 || c == 10 || c == 13; }

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool startsWithNoCase(std::string_view s, size_t at, std::string_view what) {
  if (at + what.size() > s.size()) return false;
  for (size_t k = 0; k < what.size(); ++k)
    if (lowerAscii(s[at + k]) != what[k]) return false;
  return true;
}

// Finds what (lower-case ASCII) from at on, letter case ignored.
size_t findNoCase(std::string_view s, std::string_view what, size_t at) {
  for (size_t i = s.find('<', at); i != std::string_view::npos; i = s.find('<', i + 1))
    if (startsWithNoCase(s, i, what)) return i;
  return std::string_view::npos;
}

// The code point of the valid sequence at i, or nothing (U+FFFD stands for it: not a word).
char32_t codePointAt(std::string_view s, size_t i) {
  const size_t len = text::detail::sequenceLength(s, i);
  const auto* p = reinterpret_cast<const unsigned char*>(s.data() + i);
  switch (len) {
    case 1: return p[0];
    case 2: return (p[0] & 0x1Fu) << 6 | (p[1] & 0x3Fu);
    case 3: return (p[0] & 0x0Fu) << 12 | (p[1] & 0x3Fu) << 6 | (p[2] & 0x3Fu);
    case 4: return (p[0] & 0x07u) << 18 | (p[1] & 0x3Fu) << 12 | (p[2] & 0x3Fu) << 6 | (p[3] & 0x3Fu);
    default: return 0xFFFD;
  }
}

// The code point that ends right before end.
char32_t codePointBefore(std::string_view s, size_t end) {
  for (size_t back = 1; back <= 4 && back <= end; ++back) {
    const size_t at = end - back;
    if ((static_cast<unsigned char>(s[at]) & 0xC0u) == 0x80u) continue;
    return text::detail::sequenceLength(s, at) == back ? codePointAt(s, at) : 0xFFFD;
  }
  return 0xFFFD;
}

// Elements that sit inside a line of text: a break next to one of their tags is a break in
// the text around it.
bool isInlineName(std::string_view name) {
  static constexpr std::array<std::string_view, 31> kInline = {
      "a",   "abbr", "acronym", "b",    "bdi",  "bdo",    "big", "cite",  "code", "data", "del",
      "dfn", "em",   "font",    "i",    "ins",  "kbd",    "mark", "q",    "s",    "samp", "small",
      "span", "strike", "strong", "sub", "sup", "time",  "tt",  "u",     "var"};
  return std::find(kInline.begin(), kInline.end(), name) != kInline.end();
}

// The name of the tag that opens at s[at] == '<' ("/" of a closing tag skipped), lower-cased,
// when a delimiter follows it; "" otherwise.
std::string tagNameAt(std::string_view s, size_t at) {
  size_t i = at + 1;
  if (i < s.size() && s[i] == '/') ++i;
  std::string name;
  while (i < s.size() && isAsciiLetter(s[i]) && name.size() < 8) name += lowerAscii(s[i++]);
  if (name.empty() || i >= s.size()) return "";
  const char after = s[i];
  if (after != '>' && after != ' ' && after != '/' && !isControl(static_cast<unsigned char>(after))) return "";
  return name;
}

// Whether the break before s[at] is followed by a word: a word character, or an inline tag
// (whatever the tag holds, a browser shows the break as a space there). tag: it was a tag.
bool wordAfter(std::string_view s, size_t at, bool& tag) {
  tag = at < s.size() && s[at] == '<';
  if (tag) return isInlineName(tagNameAt(s, at));
  return at < s.size() && SeparatesWords(codePointAt(s, at));
}

// Whether the break at end is preceded by a word: a word character, or the end of an inline
// tag. Only the tag itself is read, so a marker that holds the break decides as the page does.
bool wordBefore(std::string_view s, size_t end, bool& tag) {
  tag = end > 0 && s[end - 1] == '>';
  if (!tag) return end > 0 && SeparatesWords(codePointBefore(s, end));
  const size_t from = end > kMaxTag ? end - kMaxTag : 0;
  const size_t open = s.substr(from, end - from).rfind('<');
  if (open == std::string_view::npos) return false;
  const size_t at = from + open;
  return isInlineName(tagNameAt(s, at)) && s.find('>', at) == end - 1;
}

// Whether the run of control bytes s[from, to) outside preformatted text becomes a space.
bool breakBecomesSpace(std::string_view s, size_t from, size_t to) {
  bool breaks = false;
  for (size_t i = from; i < to; ++i) breaks = breaks || s[i] != 8;
  if (!breaks) return false;  // backspaces alone separate nothing
  bool leftTag = false, rightTag = false;
  if (!wordBefore(s, from, leftTag) || !wordAfter(s, to, rightTag)) return false;
  return !(leftTag && rightTag);  // markup between two tags stays as it is
}

// Writes what the control byte at s[i] inside preformatted text (whose content starts at
// contentStart) stands for, and returns the index after it.
size_t foldPreformatted(std::string_view s, size_t i, size_t contentStart, std::string& out) {
  const char c = s[i];
  if (c == 8) return i + 1;
  if (c == 9) {
    out += "&#9;";
    return i + 1;
  }
  const size_t next = c == '\r' && i + 1 < s.size() && s[i + 1] == '\n' ? i + 2 : i + 1;
  if (i != contentStart) out += "&#10;";
  return next;
}

// Index of the next control byte at or after i, or s.size().
size_t nextControl(std::string_view s, size_t i) {
  const size_t n = s.size();
#if defined(__SSE2__)
  const __m128i backspace = _mm_set1_epi8(8), tab = _mm_set1_epi8(9), lf = _mm_set1_epi8(10), cr = _mm_set1_epi8(13);
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + i));
    const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, backspace), _mm_cmpeq_epi8(v, tab)),
                                     _mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr)));
    if (const auto mask = static_cast<uint32_t>(_mm_movemask_epi8(hit)); mask != 0)
      return i + static_cast<size_t>(std::countr_zero(mask));
  }
#endif
  for (; i < n; ++i)
    if (isControl(static_cast<unsigned char>(s[i]))) return i;
  return n;
}

// The name of the element whose tag opens at s[at] == '<' if it is one of names, else "".
std::string_view openedElement(std::string_view s, size_t at, std::initializer_list<std::string_view> names) {
  for (std::string_view name : names) {
    if (!startsWithNoCase(s, at + 1, name)) continue;
    const size_t after = at + 1 + name.size();
    if (after >= s.size()) return "";
    const char c = s[after];
    if (c == '>' || c == '/' || c == ' ' || isControl(static_cast<unsigned char>(c)) || c == '\f') return name;
  }
  return "";
}

}  // namespace

bool SeparatesWords(char32_t cp) {
  if (cp < 0x80) return (cp >= '0' && cp <= '9') || (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z');
  // Scripts written without spaces between words, and the full-width forms used among them.
  struct Range {
    char32_t from, to;
  };
  static constexpr Range kNoSpaces[] = {
      {0x0E00, 0x0FFF},    // Thai, Lao, Tibetan
      {0x1000, 0x109F},    // Myanmar
      {0x1780, 0x17FF},    // Khmer
      {0x19E0, 0x19FF},    // Khmer symbols
      {0x2E80, 0x312F},    // CJK radicals, symbols and punctuation, kana, Bopomofo
      {0x3190, 0x31FF},    // Kanbun, Bopomofo and katakana extensions
      {0x3200, 0x4DFF},    // enclosed and compatibility CJK, ideographs extension A
      {0x4E00, 0xA4CF},    // ideographs, Yi
      {0xF900, 0xFAFF},    // compatibility ideographs
      {0xFE30, 0xFE4F},    // CJK compatibility forms
      {0xFF00, 0xFFEF},    // full-width and half-width forms
      {0x16FE0, 0x18AFF},  // Tangut, Khitan and their marks
      {0x1B000, 0x1B2FF},  // kana supplements, Nushu
      {0x20000, 0x3FFFF},  // ideograph supplements
  };
  for (const auto& r : kNoSpaces)
    if (cp >= r.from && cp <= r.to) return false;
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(cp))) {
    case UTF8PROC_CATEGORY_LU: case UTF8PROC_CATEGORY_LL: case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM: case UTF8PROC_CATEGORY_LO:
    case UTF8PROC_CATEGORY_MN: case UTF8PROC_CATEGORY_MC: case UTF8PROC_CATEGORY_ME:
    case UTF8PROC_CATEGORY_ND: case UTF8PROC_CATEGORY_NL: case UTF8PROC_CATEGORY_NO:
      return true;
    default:
      return false;
  }
}

std::vector<Span> PreformattedSpans(std::string_view s) {
  std::vector<Span> spans;
  size_t i = s.find('<');
  while (i != std::string_view::npos) {
    size_t resume = i + 1;
    if (startsWithNoCase(s, i, "<!--")) {
      const size_t end = s.find("-->", i + 4);
      if (end == std::string_view::npos) break;
      resume = end + 3;
    } else if (std::string_view raw = openedElement(s, i, {"script", "style"}); !raw.empty()) {
      const size_t close = findNoCase(s, std::string("</") + std::string(raw), i + 1);
      if (close == std::string_view::npos) break;
      resume = close + 2;
    } else if (std::string_view pre = openedElement(s, i, {"pre", "textarea", "listing"}); !pre.empty()) {
      const size_t tagEnd = s.find('>', i);
      if (tagEnd == std::string_view::npos) break;
      const size_t close = findNoCase(s, std::string("</") + std::string(pre), tagEnd + 1);
      if (close == std::string_view::npos) break;
      spans.push_back({tagEnd + 1, close - tagEnd - 1});
      resume = close + 2;
    }
    i = s.find('<', resume);
  }
  return spans;
}

std::string FoldLineBreaks(std::string_view s) {
  const size_t n = s.size();
  size_t i = nextControl(s, 0);
  if (i == n) return std::string(s);
  const std::vector<Span> pre = s.find('<') == std::string_view::npos ? std::vector<Span>() : PreformattedSpans(s);
  std::string out;
  out.reserve(n + n / 16);
  size_t copied = 0, p = 0;
  while (i < n) {
    out.append(s.data() + copied, i - copied);
    while (p < pre.size() && pre[p].offset + pre[p].length <= i) ++p;
    if (p < pre.size() && i >= pre[p].offset) {
      i = foldPreformatted(s, i, pre[p].offset, out);
    } else {
      size_t end = i + 1;
      while (end < n && isControl(static_cast<unsigned char>(s[end]))) ++end;
      if (breakBecomesSpace(s, i, end)) out += ' ';
      i = end;
    }
    copied = i;
    i = nextControl(s, i);
  }
  out.append(s.data() + copied, n - copied);
  return out;
}

std::string FoldLineBreaksByBytes(std::string_view s) {
  const std::vector<Span> pre = PreformattedSpans(s);
  std::string out;
  size_t i = 0;
  while (i < s.size()) {
    if (!isControl(static_cast<unsigned char>(s[i]))) {
      out += s[i++];
      continue;
    }
    const Span* inside = nullptr;
    for (const auto& sp : pre)
      if (i >= sp.offset && i < sp.offset + sp.length) inside = &sp;
    if (inside) {
      i = foldPreformatted(s, i, inside->offset, out);
      continue;
    }
    size_t end = i;
    while (end < s.size() && isControl(static_cast<unsigned char>(s[end]))) ++end;
    if (breakBecomesSpace(s, i, end)) out += ' ';
    i = end;
  }
  return out;
}

}  // namespace tv::toolkit
