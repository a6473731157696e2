// Folding the line breaks of a fetched page into one line without changing what its text says:
// markers are matched on single lines, but words the page wraps must not be glued together and
// preformatted text must keep its lines.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "toolkit/marker_match.h"

namespace tv::toolkit {

// True for a letter, digit or combining mark of a script that separates its words with spaces
// (Latin, Greek, Cyrillic, Arabic, Hebrew, Indic scripts, Hangul...). Han, kana, Thai and the
// other scripts written without spaces, and full-width forms, are not.
bool SeparatesWords(char32_t cp);

// The contents of the pre, textarea and listing elements (between the end of the opening tag
// and the start of the closing tag), in order. Comments, script and style are skipped; an
// element that is never closed is not counted (nor is anything after it).
std::vector<Span> PreformattedSpans(std::string_view s);

// The text on one line. A run of backspace, tab, line feed and carriage return bytes is
// removed, except that
// - it becomes one space when it lies between two characters that SeparatesWords, or between
//   such a character and an inline tag (a, b, code, em, span...): "active\nuse" gives
//   "active use", "see\n<a href=x>this</a>" gives "see <a href=x>this</a>". Only the two
//   neighbours (and the tag) decide, so a marker holding the break folds as the page does;
// - inside pre, textarea and listing each line break becomes "&#10;" and each tab "&#9;"
//   (the first line break right after the opening tag is dropped, as a browser drops it).
// Everything else (markup between tags, Chinese text, a break next to a space or punctuation)
// loses its breaks as before, so a marker never holds a line break.
std::string FoldLineBreaks(std::string_view s);
// The same, one byte at a time: the reference the fast scanner above follows.
std::string FoldLineBreaksByBytes(std::string_view s);

}  // namespace tv::toolkit
