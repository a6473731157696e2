// Marker-based extraction: cutting regions of a remote page between start and end markers,
// and the cleaning done before and after the cuts.
#include <cstring>
#include <functional>
#include <vector>

#include "platform/automation/convert.h"
#include "platform/text/regexp.h"
#include "platform/text/strings.h"
#include "toolkit/line_breaks.h"
#include "toolkit/marker_match.h"
#include "toolkit/sanitize.h"
#include "toolkit/vbprocess.h"

namespace tv::toolkit {

namespace {

using text::Compare;

// Removes every byte of the given set (all single-byte ASCII codes, so UTF-8 stays intact).
std::string removeBytes(std::string_view s, std::string_view set) {
  std::string out;
  out.reserve(s.size());
  for (char c : s)
    if (set.find(c) == std::string_view::npos) out += c;
  return out;
}

// Appends the region in upper case, the key that makes two regions the same; ASCII directly,
// written in place without a capacity check per byte.
void appendUpperKey(std::string& out, std::string_view region) {
  const size_t from = out.size();
  out.resize(from + region.size());
  char* dst = out.data() + from;
  unsigned char seen = 0;
  for (size_t i = 0; i < region.size(); ++i) {
    const auto c = static_cast<unsigned char>(region[i]);
    seen |= c;
    dst[i] = static_cast<char>(c - ((static_cast<unsigned char>(c - 'a') < 26u) << 5));
  }
  if (seen < 0x80) return;
  out.resize(from);
  out += text::UCase(region);
}

// The distinct keys among views into one buffer, by open addressing: no allocation per key.
class KeySet {
 public:
  explicit KeySet(size_t count) {
    size_t capacity = 16;
    while (capacity < count * 2) capacity <<= 1;
    slots_.assign(capacity, std::string_view());
    used_.assign(capacity, false);
    mask_ = capacity - 1;
  }
  // True when key was not in the set yet (it is now).
  bool insert(std::string_view key) {
    for (size_t at = std::hash<std::string_view>{}(key) & mask_;; at = (at + 1) & mask_) {
      if (!used_[at]) {
        used_[at] = true;
        slots_[at] = key;
        return true;
      }
      if (slots_[at] == key) return false;
    }
  }

 private:
  std::vector<std::string_view> slots_;
  std::vector<bool> used_;
  size_t mask_ = 0;
};

bool isAsciiByte(char c) { return static_cast<unsigned char>(c) < 0x80; }

// Removes every occurrence of what, left to right and not overlapping, as a binary Replace
// with "" does, but in place. A needle that begins and ends with ASCII bytes is found at
// character boundaries wherever its bytes are found, so the byte search gives Replace's hits;
// any other needle goes through Replace itself.
void eraseAll(std::string& s, std::string_view what) {
  if (!isAsciiByte(what.front()) || !isAsciiByte(what.back())) {
    s = text::Replace(s, what, "");
    return;
  }
  size_t hit = s.find(what);
  if (hit == std::string::npos) return;
  size_t to = hit, from = hit + what.size();
  while (true) {
    const size_t next = s.find(what, from);
    const size_t end = next == std::string::npos ? s.size() : next;
    std::memmove(s.data() + to, s.data() + from, end - from);
    to += end - from;
    if (next == std::string::npos) break;
    from = next + what.size();
  }
  s.resize(to);
}

// Removes the first occurrence of what.
std::string removeFirst(std::string s, std::string_view what) {
  size_t at = s.find(what);
  if (at != std::string::npos) s.erase(at, what.size());
  return s;
}

}  // namespace

std::string VBProcess::FindMatch(const std::string& str, const std::string& start, const std::string& last,
                                 bool condition) {
  if (start.empty() || last.empty()) return "";
  try {
    std::vector<Span> spans = FindRegions(str, start, last, true, true);
    if (spans.empty()) return "";
    // Each region once, in the letter case of its first occurrence. The upper-case keys are
    // built into one buffer first, then compared as views into it.
    std::string keys;
    std::vector<std::pair<size_t, size_t>> keyAt;
    keyAt.reserve(spans.size());
    size_t total = 0;
    for (const auto& sp : spans) total += sp.length;
    keys.reserve(total);
    for (const auto& sp : spans) {
      size_t from = keys.size();
      appendUpperKey(keys, std::string_view(str.data() + sp.offset, sp.length));
      keyAt.emplace_back(from, keys.size() - from);
    }
    // Markers without "|" can neither remove nor form part of a separator, so the first
    // region's separator, which would be the first "|||" removed at the end, is never written.
    const bool plainSeparators =
        start.find('|') == std::string::npos && last.find('|') == std::string::npos;
    KeySet seen(spans.size());
    std::string joined;
    joined.reserve(total + spans.size() * 3);
    bool first = true;
    for (size_t i = 0; i < spans.size(); ++i) {
      if (!seen.insert(std::string_view(keys.data() + keyAt[i].first, keyAt[i].second))) continue;
      if (!first || !plainSeparators) joined += "|||";
      first = false;
      joined.append(str, spans[i].offset, spans[i].length);
    }
    if (!condition) {
      eraseAll(joined, start);
      eraseAll(joined, last);
    }
    if (plainSeparators) return joined;
    return removeFirst(std::move(joined), "|||");
  } catch (const std::exception&) {
    return "";
  }
}

std::string VBProcess::CutFixed(const std::string& strHTML, const std::string& start, const std::string& last,
                                bool condition) {
  if (start.empty() || last.empty()) return "";
  try {
    std::vector<Span> spans = FindRegions(strHTML, start, last, false, false);
    if (spans.empty()) return "";
    std::string_view match(strHTML.data() + spans[0].offset, spans[0].length);
    if (condition) return text::Trim(match);
    // The markers matched literally (the usual case): their byte lengths are their lengths.
    if (match.size() >= start.size() + last.size() && match.starts_with(start) && match.ends_with(last))
      return std::string(match.substr(start.size(), match.size() - start.size() - last.size()));
    // Counted in characters, as the marker lengths are: with braces in a marker the matched
    // start need not be the marker text itself.
    long inner = text::Len(match) - text::Len(start) - text::Len(last);
    if (inner < 0) return "";
    return text::Mid(match, text::Len(start) + 1, inner);
  } catch (const std::exception&) {
    return "";
  }
}

std::string VBProcess::CutFixation(const std::string& str, const std::string& start, const std::string& last,
                                   int16_t condition) {
  try {
    long first = text::InStr(str, start);
    if (first == 0 || text::InStr(str, last) == 0) return "";
    const long startLen = text::Len(start);
    switch (condition) {
      case 1: {
        long end = text::InStr(first, str, last);
        if (end == 0) return text::Mid(str, first);
        return text::Mid(str, first, end + text::Len(last) - first);
      }
      case 2: return text::Mid(str, first + startLen);
      case 3: return text::Mid(str, first);
      case 4: return text::Left(str, text::InStrRev(str, start) + startLen - 1);
      case 5: return text::Left(str, text::InStrRev(str, start) - 1);
      case 6: return text::Left(str, first + startLen - 1);
      case 7: return text::Mid(str, text::InStrRev(str, start));
      case 8: return text::Left(str, first - 1);
      case 9: return text::Right(str, text::Len(str) - text::InStrRev(str, start));
      default: {
        long from = first + startLen;
        long end = text::InStr(from, str, last);
        if (end == 0) return text::Mid(str, from);
        return text::Mid(str, from, end - from);
      }
    }
  } catch (const std::exception&) {
    return "";
  }
}

std::string VBProcess::CheckMatch(const std::string& strContent, const std::string& start, const std::string& last) {
  if (strContent.empty()) return "";
  if (start.empty() || last.empty()) return strContent;
  std::string text = text::Replace(strContent, "\r\n", "");
  try {
    return RemoveSpans(text, FindRegions(text, start, last, true, true));
  } catch (const std::exception&) {
    return text;
  }
}

std::string VBProcess::ReplaceTrim(const std::string& strContent, bool blnRemark) {
  std::string text = FoldLineBreaks(strContent);
  if (!blnRemark) return text;
  try {
    return RemoveSpans(text, FindRegions(text, "<!--", "-->", true, true));
  } catch (const std::exception&) {
    return text;
  }
}

std::string VBProcess::CheckHTML(const std::string& str) {
  try {
    // A tag left open at the end would swallow the markup a page writes after the text.
    return DropOpenTrailingTag(RemoveSpans(str, FindTags(str)));
  } catch (const std::exception&) {
    return str;
  }
}

std::string VBProcess::CheckNullStr(const Variant& str) {
  if (str.isNull()) return "";
  std::string s;
  try {
    s = toTextOrEmpty(str);
  } catch (const std::exception&) {
    return "";
  }
  if (text::Trim(s).empty() || text::LCase(s) == "http://") return "";
  s = text::Replace(s, "\r\n", "");
  s = removeBytes(s, "\t'\"");
  return text::Trim(s);
}

void addExtractMembers(MemberTable<VBProcess>& t) {
  t.method("FindMatch", 3, 4, [](VBProcess& self, Args& a) {
    return Variant(self.FindMatch(toText(arg(a, 0)), toText(arg(a, 1)), toText(arg(a, 2)),
                                  toBool(argOr(a, 3, false))));
  });
  t.method("CutFixed", 3, 4, [](VBProcess& self, Args& a) {
    return Variant(self.CutFixed(toText(arg(a, 0)), toText(arg(a, 1)), toText(arg(a, 2)),
                                 toBool(argOr(a, 3, false))));
  });
  t.method("CutFixation", 3, 4, [](VBProcess& self, Args& a) {
    return Variant(self.CutFixation(toText(arg(a, 0)), toText(arg(a, 1)), toText(arg(a, 2)),
                                    toInteger(argOr(a, 3, int16_t{0}))));
  });
  t.method("CheckMatch", 3, 3, [](VBProcess& self, Args& a) {
    return Variant(self.CheckMatch(toText(arg(a, 0)), toText(arg(a, 1)), toText(arg(a, 2))));
  });
  t.method("ReplaceTrim", 1, 2, [](VBProcess& self, Args& a) {
    return Variant(self.ReplaceTrim(toText(arg(a, 0)), toBool(argOr(a, 1, false))));
  });
  t.method("CheckHTML", 1, 1, [](VBProcess& self, Args& a) { return Variant(self.CheckHTML(toText(arg(a, 0)))); });
  t.method("CheckNullStr", 1, 1, [](VBProcess& self, Args& a) { return Variant(self.CheckNullStr(arg(a, 0))); });
}

}  // namespace tv::toolkit
