// URL resolution and rewriting: making links from remote pages absolute, rewriting the
// image and file links of a captured body, cleaning typed URLs and percent-decoding.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <unordered_set>

#include "platform/automation/convert.h"
#include "platform/text/charset.h"
#include "platform/text/regexp.h"
#include "platform/text/strings.h"
#include "toolkit/marker_match.h"
#include "toolkit/url.h"
#include "toolkit/vbprocess.h"

namespace tv::toolkit {

namespace {

using text::Compare;

// What one pass over a URL learns about its bytes: any byte outside ASCII, any byte the
// cleaning removes or turns. Eight bytes are tested at a time: a word holds byte t when
// w ^ (t * 0x01..01) has a zero byte.
constexpr unsigned kNonAscii = 1, kNeedsCleaning = 2;

unsigned urlByteFlags(std::string_view s) {
  constexpr uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
  auto hasByte = [](uint64_t w, unsigned char t) {
    const uint64_t x = w ^ (kOnes * t);
    return (x - kOnes) & ~x & kHigh;
  };
  uint64_t high = 0, cleaning = 0;
  size_t i = 0;
  auto word = [&](size_t at) {
    uint64_t w;
    std::memcpy(&w, s.data() + at, sizeof w);
    high |= w & kHigh;
    cleaning |= hasByte(w, '\r') | hasByte(w, '\'') | hasByte(w, '"') | hasByte(w, '|') | hasByte(w, '\\');
  };
  if (s.size() >= 8) {
    for (; i + 8 <= s.size(); i += 8) word(i);
    if (i < s.size()) word(s.size() - 8);  // the tail, overlapping bytes already seen
    i = s.size();
  }
  for (; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    high |= c & 0x80u;
    cleaning |= (c == '\r') | (c == '\'') | (c == '"') | (c == '|') | (c == '\\');
  }
  return (high ? kNonAscii : 0) | (cleaning ? kNeedsCleaning : 0);
}

// Both the link and the page URL lose quotes and line breaks, take "/" for "\\", and lose "|".
// Returns s itself when nothing needs cleaning (the usual case), else a view of storage.
std::string_view cleanUrlText(std::string_view s, std::string& storage) {
  if (!(urlByteFlags(s) & kNeedsCleaning) && (s.empty() || (s.front() != ' ' && s.back() != ' '))) return s;
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '\r' && i + 1 < s.size() && s[i + 1] == '\n') {
      ++i;
      continue;
    }
    if (c == '\'' || c == '"' || c == '|') continue;
    out += c == '\\' ? '/' : c;
  }
  storage = text::Trim(out);
  return storage;
}

// URLs are short: the searches below step through them inline, where a library call per
// search would cost more than the search.

// Position of the first c in s at or after from, or npos.
size_t findByteIn(std::string_view s, size_t from, char c) {
  for (size_t i = from; i < s.size(); ++i)
    if (s[i] == c) return i;
  return std::string_view::npos;
}

// Position of the first what in s at or after from, or npos.
size_t findIn(std::string_view s, size_t from, std::string_view what) {
  const size_t m = what.size();
  for (size_t i = from; i + m <= s.size(); ++i) {
    size_t k = 0;
    while (k < m && s[i + k] == what[k]) ++k;
    if (k == m) return i;
  }
  return std::string_view::npos;
}

// Everything before the first "/" at or after the ninth character, so the scheme's "//" is skipped.
std::string_view hostPart(std::string_view url, bool ascii) {
  size_t from = ascii ? std::min<size_t>(8, url.size()) : text::byteOffsetOfChar(url, 9);
  size_t slash = findByteIn(url, from, '/');
  if (slash == std::string_view::npos || slash == 0) return url;
  return url.substr(0, slash);
}

// Appends s without any occurrence of what (left to right, not overlapping).
void appendWithout(std::string& out, std::string_view s, std::string_view what) {
  size_t at = 0;
  for (size_t hit = findIn(s, 0, what); hit != std::string_view::npos; hit = findIn(s, at, what)) {
    out.append(s.data() + at, hit - at);
    at = hit + what.size();
  }
  out.append(s.data() + at, s.size() - at);
}

long countOccurrences(std::string_view s, std::string_view what) {
  long n = 0;
  for (size_t at = findIn(s, 0, what); at != std::string_view::npos; at = findIn(s, at + what.size(), what)) ++n;
  return n;
}

// Resolves a cleaned link against a cleaned page URL into out (empty on entry).
void resolveClean(std::string_view current, bool currentAscii, std::string_view link, std::string& out) {
  static constexpr std::string_view kSchemes[] = {"http:/", "https:", "ftp://", "rtsp:/", "mms://"};
  if (link.size() >= 6) {
    char scheme[6];
    for (size_t i = 0; i < 6; ++i) {
      char c = link[i];
      scheme[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
    }
    for (auto sch : kSchemes)
      if (std::string_view(scheme, 6) == sch) {
        out.assign(link);
        return;
      }
  }
  out.reserve(current.size() + link.size() + 1);
  // A network-path link ("//cdn.host/a.js") names its own host and keeps the page's scheme.
  if (link.starts_with("//")) {
    size_t colon = current.find("://");
    out.append(colon != std::string_view::npos && colon > 0 ? current.substr(0, colon + 1) : "http:");
    out.append(link);
    return;
  }
  if (link.starts_with("/")) {
    out.append(hostPart(current, currentAscii));
    out.append(link);
    return;
  }
  if (!link.starts_with("../")) {
    size_t scheme = current.find("://");
    if (scheme != std::string_view::npos && current.find('/', scheme + 3) == std::string_view::npos) {
      // A page named by its host alone ("http://host"): the link is relative to the root,
      // not to the scheme's "//".
      out.append(current);
      out += '/';
      appendWithout(out, link, "./");
      return;
    }
    size_t slash = current.rfind('/');
    if (slash != std::string_view::npos) out.append(current.substr(0, slash + 1));
    appendWithout(out, link, "./");
    return;
  }

  // Each "../" drops one directory after the document name; climbing above the site
  // root ends at the host.
  long u = countOccurrences(current, "/");  // number of the last piece when split at "/"
  long n = countOccurrences(link, "../");
  if (u > n + 3) {
    // Pieces 0 to u - n - 1: everything before the (u - n)-th "/".
    size_t at = 0;
    for (long k = 0; k < u - n; ++k) at = findByteIn(current, at, '/') + 1;
    out.append(current.substr(0, at - 1));
  } else {
    out.append(hostPart(current, currentAscii));
  }
  out += '/';
  appendWithout(out, link, "../");
}

int hexValue(char32_t c) {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
  return -1;
}

bool isAsciiPunctuation(int code) {
  return (code >= 33 && code <= 47) || (code >= 58 && code <= 64) || (code >= 91 && code <= 96) ||
         (code >= 123 && code <= 126);
}

using Rewrites = std::vector<std::pair<std::string, std::string>>;

unsigned char asciiLower(unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c; }

// Removes every occurrence of the lower-case ASCII needle from the ASCII text, letter case
// ignored, left to right and not overlapping.
void eraseAsciiCaseless(std::string& s, std::string_view lowNeedle) {
  const size_t n = s.size(), m = lowNeedle.size();
  size_t to = 0, i = 0;
  while (i < n) {
    if (n - i >= m) {
      size_t k = 0;
      while (k < m && asciiLower(static_cast<unsigned char>(s[i + k])) == static_cast<unsigned char>(lowNeedle[k])) ++k;
      if (k == m) {
        i += m;
        continue;
      }
    }
    s[to++] = s[i++];
  }
  s.resize(to);
}

// The link a matched attribute holds: its text without "src=" and "href=" (any letter case)
// and without quotes. False when nothing is left or the link begins with "http" (any letter
// case); key receives the link in upper case, which tells two links apart.
bool attributeLink(std::string_view attribute, std::string& link, std::string& key) {
  if (!text::isAscii(attribute)) {
    link = text::Replace(attribute, "src=", "", Compare::Text);
    link = text::Replace(link, "href=", "", Compare::Text);
    link = text::Replace(link, "'", "");
    link = text::Replace(link, "\"", "");
    if (link.empty() || text::LCase(text::Left(link, 4)) == "http") return false;
    key = text::UCase(link);
    return true;
  }
  // ASCII letters have no caseless forms but their other case, so byte steps do the same.
  link.assign(attribute);
  eraseAsciiCaseless(link, "src=");
  eraseAsciiCaseless(link, "href=");
  std::erase_if(link, [](char c) { return c == '\'' || c == '"'; });
  if (link.empty()) return false;
  if (link.size() >= 4 && asciiLower(static_cast<unsigned char>(link[0])) == 'h' &&
      asciiLower(static_cast<unsigned char>(link[1])) == 't' && asciiLower(static_cast<unsigned char>(link[2])) == 't' &&
      asciiLower(static_cast<unsigned char>(link[3])) == 'p')
    return false;
  key.resize(link.size());
  for (size_t i = 0; i < link.size(); ++i) {
    const auto c = static_cast<unsigned char>(link[i]);
    key[i] = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  }
  return true;
}

// ASCII links compared without letter case are plain byte comparisons after lower-casing,
// except that "k" and "s" have further caseless forms (the Kelvin sign, the long s).
bool canUseLinkTrie(std::string_view body, const Rewrites& rewrites) {
  bool hasKS = false;
  for (const auto& [link, resolved] : rewrites) {
    if (!text::isAscii(link)) return false;
    hasKS = hasKS || link.find_first_of("kKsS") != std::string::npos;
  }
  return !hasKS || (body.find("\xE2\x84\xAA") == std::string_view::npos &&
                    body.find("\xC5\xBF") == std::string_view::npos);
}

// A trie of the lower-cased links: one walk per text position finds the longest link there,
// so a body with a thousand images is rewritten in one pass instead of one per image.
std::string replaceLinksByTrie(std::string_view body, const Rewrites& rewrites) {
  struct Node {
    std::vector<std::pair<unsigned char, int>> next;
    int link = -1;
  };
  std::vector<Node> nodes(1);
  std::array<int, 256> root;
  root.fill(-1);
  auto child = [&](int node, unsigned char c) {
    if (node == 0) return root[c];
    for (auto [b, to] : nodes[static_cast<size_t>(node)].next)
      if (b == c) return to;
    return -1;
  };
  for (size_t i = 0; i < rewrites.size(); ++i) {
    int node = 0;
    for (unsigned char c : rewrites[i].first) {
      c = asciiLower(c);
      int to = child(node, c);
      if (to < 0) {
        to = static_cast<int>(nodes.size());
        nodes.emplace_back();
        if (node == 0) root[c] = to;
        else nodes[static_cast<size_t>(node)].next.emplace_back(c, to);
      }
      node = to;
    }
    if (nodes[static_cast<size_t>(node)].link < 0) nodes[static_cast<size_t>(node)].link = static_cast<int>(i);
  }
  // The bytes a link can begin with; when that is a single byte (links beginning with "/"),
  // memchr jumps between its occurrences.
  std::array<bool, 256> begins{};
  int beginCount = 0;
  char onlyBegin = 0;
  for (int c = 0; c < 256; ++c) {
    begins[static_cast<size_t>(c)] = root[asciiLower(static_cast<unsigned char>(c))] >= 0;
    if (begins[static_cast<size_t>(c)]) {
      ++beginCount;
      onlyBegin = static_cast<char>(c);
    }
  }
  std::string out;
  out.reserve(body.size() + body.size() / 8);
  const size_t n = body.size();
  size_t at = 0, i = 0;
  while (i < n) {
    if (beginCount == 1) {
      const void* hit = std::memchr(body.data() + i, onlyBegin, n - i);
      if (!hit) break;
      i = static_cast<size_t>(static_cast<const char*>(hit) - body.data());
    } else {
      while (i < n && !begins[static_cast<unsigned char>(body[i])]) ++i;
      if (i == n) break;
    }
    int node = root[asciiLower(static_cast<unsigned char>(body[i]))];
    int best = -1;
    size_t bestEnd = 0, j = i + 1;
    while (true) {
      if (nodes[static_cast<size_t>(node)].link >= 0) {
        best = nodes[static_cast<size_t>(node)].link;
        bestEnd = j;
      }
      if (j >= n) break;
      node = child(node, asciiLower(static_cast<unsigned char>(body[j])));
      if (node < 0) break;
      ++j;
    }
    if (best < 0) {
      ++i;
      continue;
    }
    out.append(body.data() + at, i - at);
    out += rewrites[static_cast<size_t>(best)].second;
    i = at = bestEnd;
  }
  out.append(body.data() + at, n - at);
  return out;
}

}  // namespace

std::string ResolveRemoteUrl(std::string_view currentUrl, std::string_view url) {
  // Every step works on ASCII delimiters, so byte operations give the character results;
  // only the lengths and the ninth-character rule count characters.
  const long linkLen = text::isAscii(url) ? static_cast<long>(url.size()) : text::Len(url);
  const long currentLen = text::isAscii(currentUrl) ? static_cast<long>(currentUrl.size()) : text::Len(currentUrl);
  if (linkLen > 255 || linkLen < 2 || currentLen < 2) return "";
  std::string linkStorage, currentStorage;
  const std::string_view link = cleanUrlText(url, linkStorage);
  const std::string_view current = cleanUrlText(currentUrl, currentStorage);
  std::string out;
  resolveClean(current, text::isAscii(current), link, out);
  return out;
}

bool ResolvePlainRemoteUrl(std::string_view currentUrl, std::string_view url, std::string& out) {
  const unsigned flags = urlByteFlags(url) | urlByteFlags(currentUrl);
  if (flags & kNonAscii) return false;
  // ASCII: the lengths in characters are the sizes.
  if (url.size() > 255 || url.size() < 2 || currentUrl.size() < 2) {
    out.clear();
    return true;
  }
  if ((flags & kNeedsCleaning) || url.front() == ' ' || url.back() == ' ' || currentUrl.front() == ' ' ||
      currentUrl.back() == ' ')
    return false;
  out.clear();
  resolveClean(currentUrl, true, url, out);
  return true;
}

std::string VBProcess::FormatRemoteUrl(const std::string& currentUrl, const std::string& url) {
  try {
    std::string out;
    if (ResolvePlainRemoteUrl(currentUrl, url, out)) return out;
    return ResolveRemoteUrl(currentUrl, url);
  } catch (const std::exception&) {
    return "";
  }
}

std::string AttributeLinkPattern(std::string_view allowExt) {
  return "((src=|href=)((\\S)+[.]{1}(" + std::string(allowExt) + ")))";
}

std::optional<std::vector<Span>> FindAttributeLinks(std::string_view body, std::string_view allowExt) {
  // The extensions, lower-cased, in their order: the first that fits after a dot wins.
  std::vector<std::string> exts(1);
  for (char c : allowExt) {
    const auto b = static_cast<unsigned char>(c);
    if (c == '|') {
      if (exts.back().empty()) return std::nullopt;
      exts.emplace_back();
    } else if ((b >= '0' && b <= '9') || (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z')) {
      exts.back() += static_cast<char>(asciiLower(b));
    } else {
      return std::nullopt;
    }
  }
  if (exts.back().empty()) return std::nullopt;
  if (body.find("\xE2\x84\xAA") != std::string_view::npos || body.find("\xC5\xBF") != std::string_view::npos)
    return std::nullopt;

  // Only ASCII white space stops the link: every other character, invalid bytes included,
  // is one the engine's \S takes.
  auto isSpace = [](unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  auto caselessAt = [&](size_t at, std::string_view lower) {
    if (at + lower.size() > body.size()) return false;
    for (size_t k = 0; k < lower.size(); ++k)
      if (asciiLower(static_cast<unsigned char>(body[at + k])) != static_cast<unsigned char>(lower[k])) return false;
    return true;
  };
  std::vector<Span> spans;
  const size_t n = body.size();
  size_t pos = 0;
  // A link that would begin inside the run of a link that found no extension cannot find one
  // either (it has fewer dots to try): a long run full of "src=" is looked at once.
  size_t failedRunEnd = 0;
  // Both attribute names end in "=": candidates are found from there. Starts only grow with
  // the "=" they end at, so the first that matches is the engine's leftmost match.
  for (size_t eq = 3; eq < n;) {
    const void* hit = std::memchr(body.data() + eq, '=', n - eq);
    if (!hit) break;
    eq = static_cast<size_t>(static_cast<const char*>(hit) - body.data());
    size_t start = std::string_view::npos;
    if (eq >= pos + 3 && caselessAt(eq - 3, "src")) start = eq - 3;
    else if (eq >= pos + 4 && caselessAt(eq - 4, "href")) start = eq - 4;
    if (start == std::string_view::npos) {
      ++eq;
      continue;
    }
    // The greedy run of non-space characters, given back from its end until a dot and an
    // extension follow; at least one character stays in the run.
    const size_t from = eq + 1;
    if (from < failedRunEnd) {
      ++eq;
      continue;
    }
    size_t runEnd = from;
    while (runEnd < n && !isSpace(static_cast<unsigned char>(body[runEnd]))) ++runEnd;
    size_t end = std::string_view::npos;
    for (size_t dot = runEnd; dot > from + 1 && end == std::string_view::npos;) {
      --dot;
      if (body[dot] != '.') continue;
      for (const auto& ext : exts)
        if (caselessAt(dot + 1, ext)) {
          end = dot + 1 + ext.size();
          break;
        }
    }
    if (end == std::string_view::npos) {
      failedRunEnd = runEnd;
      ++eq;
      continue;
    }
    spans.push_back({start, end - start});
    pos = end;
    eq = end + 3;
  }
  return spans;
}

std::string VBProcess::FormatContentUrl(const std::string& str, const std::string& url) {
  try {
    std::vector<Span> matches;
    if (auto found = FindAttributeLinks(str, AllowExt)) {
      matches = std::move(*found);
    } else {
      for (const auto& r : text::RegExp(AttributeLinkPattern(AllowExt), true, true).ExecuteRanges(str))
        matches.push_back({r.offset, r.length});
    }
    if (matches.empty()) return str;

    // The distinct relative links and what they resolve to. The same link often appears
    // under both href= and src= (a thumbnail inside its link), so links are compared, not
    // the matched attribute texts.
    Rewrites rewrites;
    std::unordered_set<std::string> seen;
    std::string link, key;
    for (const auto& m : matches) {
      if (!attributeLink(std::string_view(str.data() + m.offset, m.length), link, key)) continue;
      if (!seen.insert(key).second) continue;
      std::string resolved = FormatRemoteUrl(url, link);
      // A link that cannot be resolved stays as it was rather than vanish from the body.
      if (!resolved.empty()) rewrites.emplace_back(link, std::move(resolved));
    }
    PictureExist = true;
    if (rewrites.empty()) return str;

    // Every occurrence of every link, in any letter case, is replaced in one pass over the
    // original text: a resolved URL is never searched again, so a link that is also the
    // tail of another resolved URL cannot be rewritten twice. At each place the longest
    // link wins.
    if (canUseLinkTrie(str, rewrites)) return replaceLinksByTrie(str, rewrites);
    struct Hit {
      size_t offset, length, rewrite;
    };
    std::vector<Hit> hits;
    for (size_t i = 0; i < rewrites.size(); ++i)
      for (const Span& sp : FindLiteral(str, rewrites[i].first, true)) hits.push_back({sp.offset, sp.length, i});
    std::sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) {
      return a.offset != b.offset ? a.offset < b.offset : a.length > b.length;
    });
    std::string out;
    out.reserve(str.size() + hits.size() * 32);
    size_t at = 0;
    for (const Hit& h : hits) {
      if (h.offset < at) continue;
      out.append(str, at, h.offset - at);
      out += rewrites[h.rewrite].second;
      at = h.offset + h.length;
    }
    out.append(str, at, std::string::npos);
    return out;
  } catch (const std::exception&) {
    return str;
  }
}

std::string VBProcess::FormatUrl(const std::string& str) {
  try {
    if (text::Len(str) < 255 && text::LCase(str) != "http://" && !text::Trim(str).empty()) {
      std::string s = text::Trim(str);
      s = text::Replace(s, "\r\n", "");
      std::string out;
      out.reserve(s.size());
      for (char c : s)
        if (c != '\t' && c != '\'' && c != '"') out += c;
      if (out.find("://") == std::string::npos) out = "http://" + out;
      return out;
    }
  } catch (const std::exception&) {
  }
  return "";
}

std::string VBProcess::URLDecode(const std::string& str) { return DecodeUrlText(str); }

namespace {

std::string decodeUrlText(std::string_view str, size_t maxChars) {
  if (str.empty()) return "";
  std::string input = text::Replace(str, "%7F", "", Compare::Text);
  try {
    std::u32string cps;
    for (size_t i = 0; i < input.size();) cps.push_back(text::decodeUtf8(input, i));
    if (cps.size() > maxChars) return input;
    auto hexAt = [&](size_t i) -> int {
      if (i + 1 >= cps.size()) return -1;
      int hi = hexValue(cps[i]), lo = hexValue(cps[i + 1]);
      return hi < 0 || lo < 0 ? -1 : hi * 16 + lo;
    };
    std::string out;
    out.reserve(input.size());
    for (size_t i = 0; i < cps.size(); ++i) {
      char32_t c = cps[i];
      if (c == '+') {
        out += ' ';
      } else if (c != '%') {
        text::appendUtf8(out, c);
      } else {
        int first = hexAt(i + 1);
        if (first < 0) return input;
        if (isAsciiPunctuation(first)) {
          out += static_cast<char>(first);
          i += 2;
          continue;
        }
        // The first half of a double-byte character; the second half is the next escape's digits.
        int second = hexAt(i + 4);
        if (second < 0) return input;
        const char bytes[2] = {static_cast<char>(first), static_cast<char>(second)};
        auto decoded = text::decode(std::string_view(bytes, 2), "GBK");
        if (!decoded || decoded->empty() || decoded->find("\xEF\xBF\xBD") != std::string::npos) return input;
        out += *decoded;
        i += 5;
      }
    }
    return out;
  } catch (const std::exception&) {
    return input;
  }
}

}  // namespace

// VBProcess's walk counted positions in a 16-bit integer; longer texts were never decoded.
std::string DecodeUrlText(std::string_view str) { return decodeUrlText(str, 32767); }

std::string DecodeUrlTextAnyLength(std::string_view str) { return decodeUrlText(str, SIZE_MAX); }

void addUrlMembers(MemberTable<VBProcess>& t) {
  t.method("FormatRemoteUrl", 2, 2, [](VBProcess& self, Args& a) {
    return Variant(self.FormatRemoteUrl(toText(arg(a, 0)), toText(arg(a, 1))));
  });
  t.method("FormatContentUrl", 2, 2, [](VBProcess& self, Args& a) {
    return Variant(self.FormatContentUrl(toText(arg(a, 0)), toText(arg(a, 1))));
  });
  t.method("FormatUrl", 1, 1, [](VBProcess& self, Args& a) { return Variant(self.FormatUrl(toText(arg(a, 0)))); });
  t.method("URLDecode", 1, 1, [](VBProcess& self, Args& a) { return Variant(self.URLDecode(toText(arg(a, 0)))); });
  t.let("AllowExt", [](VBProcess& self, const Variant& v) { self.AllowExt = toText(v); });
  t.get("PictureExist", [](VBProcess& self) { return Variant(self.PictureExist); });
  t.let("PictureExist", [](VBProcess& self, const Variant& v) { self.PictureExist = toBool(v); });
  t.get("PictureEx", [](VBProcess& self) { return Variant(self.PictureExist); });
}

}  // namespace tv::toolkit
