// Content filters: the remove-code driven HTML filter of captured bodies, category name
// translation, entity escaping of short texts and the numeric references of characters the
// site database's code page cannot hold.
#include <array>

#include "platform/automation/convert.h"
#include "platform/text/regexp.h"
#include "platform/text/strings.h"
#include "toolkit/marker_match.h"
#include "toolkit/vbprocess.h"

namespace tv::toolkit {

namespace {

using text::Compare;

// Used when the caller's code is 20 characters or fewer. Positions 0 and 1 (scripts, iframes) are
// on and the rest are off; only positions 0 to 14 are read.
constexpr std::string_view kDefaultRemoveCode = "1|1|0|0|0|0|0|0|0|0|0|0|0|0|0|0";

// Characters stored as "&#<code>;": dotted and barred Latin letters, katakana, and the
// full-width reverse solidus.
const std::vector<char32_t>& referenceTable() {
  // Built once on first use. The ranges are inclusive, and their order is the order in which
  // JAPEncode and JAPUncode replace.
  static const std::vector<char32_t> table = [] {
    std::vector<char32_t> t = {304, 305, 430, 431, 437, 438};
    for (char32_t c = 12460; c <= 12483; ++c) t.push_back(c);
    for (char32_t c = 12485; c <= 12490; ++c) t.push_back(c);
    for (char32_t c = 12496; c <= 12510; ++c) t.push_back(c);
    t.insert(t.end(), {12521, 12532, 12533, 65340});
    return t;
  }();
  return table;
}

std::string utf8Of(char32_t c) {
  std::string s;
  text::appendUtf8(s, c);
  return s;
}

// For example, 65340 becomes "&#65340;".
std::string referenceOf(char32_t c) { return "&#" + std::to_string(static_cast<uint32_t>(c)) + ";"; }

// The remove-code filter works in place on one text, without a copy per step.
class BodyFilter {
 public:
  // Keeps a reference, so every step edits the caller's string; when a step throws, Html2Ubb still
  // returns what was filtered up to then.
  explicit BodyFilter(std::string& s) : s_(s) {}

  void regions(std::string_view start, std::string_view last) {
    EraseSpans(s_, FindRegions(s_, start, last, true, true));
  }
  void literal(std::string_view needle) { EraseSpans(s_, FindLiteral(s_, needle, true)); }
  // An opening tag by name prefix with at least one character before its ">", then its closing tag.
  void tagPair(std::string_view name) {
    std::string open = "<", close = "</";
    open.append(name);
    close.append(name).append(">");
    // An opening tag is cut up to its next ">", and its closing tag is cut as plain text.
    regions(open, ">");
    literal(close);
  }
  void tags() { EraseSpans(s_, FindTags(s_)); }
  void lineControls() { s_ = RemoveLineControls(s_); }

  // One position of the remove code.
  void position(int p) {
    // Case numbers are the positions of the remove code, 0 to 14; other numbers do nothing.
    switch (p) {
      case 0: EraseSpans(s_, FindScripts(s_)); break;
      case 1: regions("<iframe", "</iframe>"); break;
      case 2: regions("<object", "</object>"); break;
      case 3: regions("<applet", "</applet>"); break;
      case 4: tagPair("DIV"); break;
      case 5: tagPair("FONT"); break;
      case 6: tagPair("SPAN"); break;
      case 7: tagPair("A"); break;
      // Images have no closing tag, so only the tag itself is cut.
      case 8: regions("<IMG", ">"); break;
      case 9: tagPair("FORM"); break;
      case 10: tags(); break;
      case 11: tagPair("TABLE"); break;
      case 12: tagPair("TR"); break;
      case 13: tagPair("TD"); break;
      case 14: tagPair("TH"); break;
      default: break;
    }
  }

 private:
  std::string& s_;
};

// Quotes are escaped first, and "&" is never escaped afterwards, so the references stay whole. For
// example, a<b>'x' becomes a&lt;b&gt;&#39;x&#39;. Carriage returns, line feeds and tabs are
// dropped.
std::string escapeFormText(std::string s) {
  s = text::Replace(s, "'", "&#39;");
  s = text::Replace(s, "\"", "&quot;");
  std::string kept;
  kept.reserve(s.size());
  for (char c : s)
    if (c != '\r' && c != '\n' && c != '\t') kept += c;
  kept = text::Replace(kept, ">", "&gt;");
  kept = text::Replace(kept, "<", "&lt;");
  kept = text::Replace(kept, "%", "\xEF\xBC\x85");  // U+FF05, the full-width percent sign
  return kept;
}

}  // namespace

std::string VBProcess::Html2Ubb(const std::string& strContent, const std::string& sRemoveCode) {
  if (strContent.empty()) return "";
  std::string s = strContent;
  try {
    BodyFilter filter(s);
    std::vector<std::string> code =
        text::Split(text::Len(sRemoveCode) > 20 ? std::string_view(sRemoveCode) : kDefaultRemoveCode, "|");
    for (int position = 0; position <= 14; ++position) {
      // A short or non-numeric code stops the filter here, with what was filtered so far.
      if (static_cast<size_t>(position) >= code.size()) return s;
      // Only the value 1 turns a position on; any other number leaves it off.
      if (toInteger(Variant(code[static_cast<size_t>(position)])) == 1) filter.position(position);
    }
    // These cleaning steps run after every position, whatever the code says.
    filter.lineControls();
    filter.regions("<!--", "-->");
    filter.literal("<TBODY>");
    filter.literal("</TBODY>");
    // Server-side script markers from a remote page must never run on the local site.
    if (s.find("<%") != std::string::npos) s = text::Replace(s, "<%", "&lt;%");
    if (s.find("%>") != std::string::npos) s = text::Replace(s, "%>", "%&gt;");
    return s;
  } catch (const std::exception&) {
    return s;
  }
}

// The list has the form "old|new$$$old2|new2". Pairs apply in turn, so each one sees the result of
// the ones before it. Pieces of two characters or fewer are skipped. A list under three characters
// returns the name trimmed; otherwise the name is not trimmed.
std::string VBProcess::ReplaceClass(const std::string& sClassName, const std::string& sClassList) {
  if (text::Len(sClassList) < 3) return text::Trim(sClassName);
  if (sClassName.empty()) return "";
  std::string name = sClassName;
  try {
    for (const auto& piece : text::Split(sClassList, "$$$")) {
      if (text::Len(piece) <= 2) continue;
      std::vector<std::string> pair = text::Split(piece, "|");
      if (pair.size() >= 2) name = text::Replace(name, pair[0], pair[1]);
    }
  } catch (const std::exception&) {
  }
  return name;
}

std::string VBProcess::FormatStr(const std::string& str) {
  // Empty input gives "" before escaping; ChkFormStr skips this check and relies on JAPEncode's
  // blank test.
  if (str.empty()) return "";
  return text::Trim(JAPEncode(Variant(escapeFormText(str))));
}

std::string VBProcess::ChkFormStr(const std::string& str) {
  return text::Trim(JAPEncode(Variant(escapeFormText(str))));
}

std::string VBProcess::JAPEncode(const Variant& str) {
  if (str.isNull()) return "";
  std::string s = toTextOrEmpty(str);
  if (text::Trim(s).empty()) return "";
  // Pure ASCII cannot contain any table character.
  if (text::isAscii(s)) return s;
  for (char32_t c : referenceTable()) {
    std::string ch = utf8Of(c);
    // Searching first avoids building a new string for characters that are absent.
    if (s.find(ch) != std::string::npos) s = text::Replace(s, ch, referenceOf(c));
  }
  return s;
}

std::string VBProcess::JAPUncode(const Variant& str) {
  if (str.isNull()) return "";
  std::string s = toTextOrEmpty(str);
  if (text::Trim(s).empty()) return "";
  // The table is scanned only when some reference may be present.
  if (s.find("&#") != std::string::npos)
    for (char32_t c : referenceTable()) s = text::Replace(s, referenceOf(c), utf8Of(c));
  // NUL bytes are removed, and each single quote is doubled: it's becomes it''s.
  s = text::Replace(s, std::string_view("\0", 1), "");
  return text::Replace(s, "'", "''");
}

void addFilterMembers(MemberTable<VBProcess>& t) {
  t.method("Html2Ubb", 1, 2, [](VBProcess& self, Args& a) {
    // A missing code becomes "", which is too short, so the default code applies.
    return Variant(self.Html2Ubb(toText(arg(a, 0)), toTextOrEmpty(argOr(a, 1, ""))));
  });
  t.method("ReplaceClass", 2, 2, [](VBProcess& self, Args& a) {
    return Variant(self.ReplaceClass(toText(arg(a, 0)), toText(arg(a, 1))));
  });
  t.method("FormatStr", 1, 1, [](VBProcess& self, Args& a) { return Variant(self.FormatStr(toText(arg(a, 0)))); });
  t.method("ChkFormStr", 1, 1, [](VBProcess& self, Args& a) {
    // A null argument gives "" before toText reads it.
    if (arg(a, 0).isNull()) return Variant("");
    return Variant(self.ChkFormStr(toText(arg(a, 0))));
  });
  t.method("JAPEncode", 1, 1, [](VBProcess& self, Args& a) { return Variant(self.JAPEncode(arg(a, 0))); });
  t.method("JAPUncode", 1, 1, [](VBProcess& self, Args& a) { return Variant(self.JAPUncode(arg(a, 0))); });
}

}  // namespace tv::toolkit
