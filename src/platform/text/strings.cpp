// The host's string functions over UTF-8: positions and lengths in characters, searches in
// binary or text (case-insensitive) comparison, Split/Join and the space-only Trim.
#include "platform/text/strings.h"

#include <cstdint>

#include "platform/text/casefold.h"
#include "platform/text/utf8_scan.h"

namespace tv::text {
namespace {

constexpr size_t npos = std::string_view::npos;

// A byte range [begin, end) of the haystack.
struct Hit {
  size_t begin = npos;
  size_t end = npos;
  bool found() const { return begin != npos; }
};

std::string asciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return out;
}

// Finds a needle in a haystack, character-aligned, in either comparison. Built once per
// call so that loops (Replace, Split) stay linear.
class Searcher {
 public:
  Searcher(const Searcher&) = delete;
  Searcher& operator=(const Searcher&) = delete;
  Searcher(std::string_view hay, std::string_view needle, Compare cmp) : hay_(hay), needle_(needle) {
    if (cmp == Compare::Binary) {
      // A needle that begins and ends with ASCII bytes lies on character boundaries wherever
      // its bytes are found: an ASCII byte is always a character of its own.
      asciiEdged_ = !needle.empty() && static_cast<unsigned char>(needle.front()) < 0x80 &&
                    static_cast<unsigned char>(needle.back()) < 0x80;
      return;
    }
    if (isAscii(hay) && isAscii(needle)) {
      hayLower_ = asciiLower(hay);
      needleLower_ = asciiLower(needle);
      hay_ = hayLower_;
      needle_ = needleLower_;
      return;
    }
    folded_ = true;
    for (size_t i = 0; i < needle.size();) needleChars_.push_back(foldedAt(needle, i));
  }

  // First occurrence beginning at or after byte offset from (a character start).
  Hit next(size_t from) const {
    if (folded_) {
      for (size_t i = from; i < hay_.size(); i = detail::advanceChars(hay_, i, 1))
        if (const size_t end = foldedMatchAt(i); end != npos) return {i, end};
      return {};
    }
    for (size_t pos = hay_.find(needle_, from); pos != npos; pos = hay_.find(needle_, pos + 1))
      if (aligned(pos)) return {pos, pos + needle_.size()};
    return {};
  }

  // Last occurrence lying wholly before byte offset limit (a character start).
  Hit last(size_t limit) const {
    if (folded_) {
      Hit best;
      for (size_t i = 0; i < limit; i = detail::advanceChars(hay_, i, 1))
        if (const size_t end = foldedMatchAt(i); end != npos && end <= limit) best = {i, end};
      return best;
    }
    if (needle_.size() > limit) return {};
    const std::string_view within = hay_.substr(0, limit);
    for (size_t pos = within.rfind(needle_); pos != npos; pos = pos == 0 ? npos : within.rfind(needle_, pos - 1))
      if (aligned(pos)) return {pos, pos + needle_.size()};
    return {};
  }

 private:
  // The folded character at s[i], advancing i. Invalid bytes fold to values outside
  // Unicode, so they equal only themselves.
  static char32_t foldedAt(std::string_view s, size_t& i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      ++i;
      return detail::foldChar(b);
    }
    if (detail::sequenceLength(s, i) == 0) {
      ++i;
      return 0x110000u + b;
    }
    return detail::foldChar(decodeUtf8(s, i));
  }

  // End of a text-compare match beginning at byte i, or npos.
  size_t foldedMatchAt(size_t i) const {
    for (char32_t want : needleChars_) {
      if (i >= hay_.size() || foldedAt(hay_, i) != want) return npos;
    }
    return i;
  }

  // A byte match counts only when it begins and ends on character boundaries.
  bool aligned(size_t pos) const {
    return asciiEdged_ || (detail::isCharStart(hay_, pos) && detail::isCharStart(hay_, pos + needle_.size()));
  }

  std::string_view hay_, needle_;
  std::string hayLower_, needleLower_;
  bool folded_ = false;
  bool asciiEdged_ = false;
  std::vector<char32_t> needleChars_;
};

}  // namespace

std::string Left(std::string_view s, long n) {
  if (n <= 0) return {};
  return std::string(s.substr(0, detail::advanceChars(s, 0, static_cast<size_t>(n))));
}

std::string Right(std::string_view s, long n) {
  if (n <= 0) return {};
  const long total = Len(s);
  if (n >= total) return std::string(s);
  return std::string(s.substr(byteOffsetOfChar(s, total - n + 1)));
}

std::string Mid(std::string_view s, long start, long len) {
  if (start < 1) start = 1;
  const size_t begin = detail::advanceChars(s, 0, static_cast<size_t>(start - 1));
  if (begin >= s.size() || len == 0) return {};
  if (len < 0) return std::string(s.substr(begin));
  const size_t end = detail::advanceChars(s, begin, static_cast<size_t>(len));
  return std::string(s.substr(begin, end - begin));
}

long InStr(long start, std::string_view haystack, std::string_view needle, Compare cmp) {
  if (start < 1) start = 1;
  size_t passed = 0;
  const size_t from = detail::advanceChars(haystack, 0, static_cast<size_t>(start - 1), &passed);
  if (passed < static_cast<size_t>(start - 1)) return 0;  // start lies beyond Len + 1
  if (needle.empty()) return start;
  const Hit hit = Searcher(haystack, needle, cmp).next(from);
  if (!hit.found()) return 0;
  return start + static_cast<long>(detail::countChars(haystack.substr(from, hit.begin - from)));
}

long InStrRev(std::string_view haystack, std::string_view needle, long start, Compare cmp) {
  const long total = Len(haystack);
  if (start == -1) start = total;
  if (total == 0 || start < 1 || start > total) return 0;
  if (needle.empty()) return start;
  // As the host: the occurrence must lie within the first start characters.
  const Hit hit = Searcher(haystack, needle, cmp).last(byteOffsetOfChar(haystack, start + 1));
  return hit.found() ? charPosOfByte(haystack, hit.begin) : 0;
}

std::string Replace(std::string_view s, std::string_view find, std::string_view with, Compare cmp) {
  if (find.empty() || s.empty()) return std::string(s);
  const Searcher searcher(s, find, cmp);
  std::string out;
  size_t copied = 0;
  for (Hit hit = searcher.next(0); hit.found(); hit = searcher.next(hit.end)) {
    out.append(s.substr(copied, hit.begin - copied));
    out.append(with);
    copied = hit.end;
  }
  if (copied == 0) return std::string(s);
  out.append(s.substr(copied));
  return out;
}

std::vector<std::string> Split(std::string_view s, std::string_view delim) {
  std::vector<std::string> parts;
  if (s.empty()) return parts;
  if (delim.empty()) {
    parts.emplace_back(s);
    return parts;
  }
  const Searcher searcher(s, delim, Compare::Binary);
  size_t from = 0;
  for (Hit hit = searcher.next(0); hit.found(); hit = searcher.next(hit.end)) {
    parts.emplace_back(s.substr(from, hit.begin - from));
    from = hit.end;
  }
  parts.emplace_back(s.substr(from));
  return parts;
}

std::string Join(const std::vector<std::string>& parts, std::string_view delim) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out.append(delim);
    out.append(parts[i]);
  }
  return out;
}

std::string LTrim(std::string_view s) {
  const size_t b = s.find_first_not_of(' ');
  return b == npos ? std::string() : std::string(s.substr(b));
}

std::string RTrim(std::string_view s) {
  const size_t e = s.find_last_not_of(' ');
  return e == npos ? std::string() : std::string(s.substr(0, e + 1));
}

std::string Trim(std::string_view s) {
  const size_t b = s.find_first_not_of(' ');
  if (b == npos) return {};
  return std::string(s.substr(b, s.find_last_not_of(' ') - b + 1));
}

}  // namespace tv::text
