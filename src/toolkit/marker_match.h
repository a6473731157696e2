// Finding regions between a start and an end marker: the pattern "(start)(.+?)(last)" with
// both markers escaped, matched by a literal scanner where that gives exactly the regular
// expression's results, and by the regular-expression engine everywhere else.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tv::toolkit {

// A match as byte offset and byte length in the subject.
struct Span {
  size_t offset = 0;
  size_t length = 0;
  bool operator==(const Span&) const = default;
};

// Puts a backslash before every character a marker must not bring into a pattern
// ("\" and ~!@#%^&*()-+[]<>./?=|$); braces are left as they are.
std::string EscapeMarker(std::string_view marker);
// "(" + escaped start + ")(.+?)(" + escaped last + ")".
std::string RegionPattern(std::string_view start, std::string_view last);

// The matches of RegionPattern(start, last) in subject, in order: all of them when global,
// else at most the first. Same results as the regular-expression engine; raises
// text::RegexError when the markers make an invalid pattern. Invalid UTF-8 in the subject
// counts byte by byte, as the engine reads it.
std::vector<Span> FindRegions(std::string_view subject, std::string_view start, std::string_view last,
                              bool ignoreCase, bool global);
// The same, always through the regular-expression engine (the reference the scanner follows).
std::vector<Span> FindRegionsByRegex(std::string_view subject, std::string_view start,
                                     std::string_view last, bool ignoreCase, bool global);

// Every occurrence of needle as plain text (non-overlapping, left to right), with letter
// case ignored as the regular-expression engine ignores it when ignoreCase is set.
std::vector<Span> FindLiteral(std::string_view subject, std::string_view needle, bool ignoreCase);

// The matches of "<(.[^>]*)>": every tag, as the tag stripper removes them.
std::vector<Span> FindTags(std::string_view subject);

// The matches of "(<s+cript(.+?)<\/s+cript>)" with letter case ignored: script elements.
std::vector<Span> FindScripts(std::string_view subject);

// The text without backspace, tab, line feed and carriage return bytes.
std::string RemoveLineControls(std::string_view s);

// The subject without the given spans (sorted, not overlapping).
std::string RemoveSpans(std::string_view subject, const std::vector<Span>& spans);
// The same in place, without a second buffer.
void EraseSpans(std::string& s, const std::vector<Span>& spans);

}  // namespace tv::toolkit
