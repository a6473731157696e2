// Marker-based extraction: cutting regions of a remote page between start and end markers,
// and the cleaning done before and after the cuts.
#include <unordered_set>
#include <vector>

#include "platform/automation/convert.h"
#include "platform/text/regexp.h"
#include "platform/text/strings.h"
#include "toolkit/marker_match.h"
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

// Appends the region in upper case, the key that makes two regions the same; ASCII directly.
void appendUpperKey(std::string& out, std::string_view region) {
  if (!text::isAscii(region)) {
    out += text::UCase(region);
    return;
  }
  for (char c : region) out += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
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
    std::unordered_set<std::string_view> seen;
    seen.reserve(spans.size() * 2);
    std::string joined;
    joined.reserve(total + spans.size() * 3);
    for (size_t i = 0; i < spans.size(); ++i) {
      if (!seen.insert(std::string_view(keys.data() + keyAt[i].first, keyAt[i].second)).second) continue;
      joined += "|||";
      joined.append(str, spans[i].offset, spans[i].length);
    }
    if (!condition) {
      joined = text::Replace(joined, start, "");
      joined = text::Replace(joined, last, "");
    }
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
  std::string text = RemoveLineControls(strContent);
  if (!blnRemark) return text;
  try {
    return RemoveSpans(text, FindRegions(text, "<!--", "-->", true, true));
  } catch (const std::exception&) {
    return text;
  }
}

std::string VBProcess::CheckHTML(const std::string& str) {
  try {
    return RemoveSpans(str, FindTags(str));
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
