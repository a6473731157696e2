// Regular expressions with the semantics collection rules are written for, on PCRE2 (UTF, JIT):
// "." matches anything but LF (so it matches CR), "$" anchors only at the very end of the
// text, \s and \w are ASCII-only, a lone "{" or "}" that forms no repetition is a literal.
// IgnoreCase and Global flags; Execute / Replace ($1..$99, $&, $`, $', $$) / Test. Compiled
// patterns are cached per thread. An invalid pattern raises RegexError. A global scan steps
// one character past an empty match, as ECMAScript does; a match that exhausts the engine's
// backtracking limits counts as no further match. In a subject that is not valid UTF-8 each
// bad byte is one character, seen by the pattern as U+FFFD; results keep the subject's own
// bytes.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tv::text {

class RegexError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct Match {
  std::string Value;
  long FirstIndex = 0;                  // 0-based character position, as the host's
  long Length = 0;                      // in characters
  size_t byteOffset = 0;                // byte offset of the match in the subject
  size_t byteLength = 0;                // byte length of the match
  std::vector<std::string> SubMatches;  // "" for a group that did not take part
};

// Where a match lies in the subject, in bytes.
struct ByteRange {
  size_t offset = 0;
  size_t length = 0;
};

class RegExp {
 public:
  RegExp() = default;
  explicit RegExp(std::string pattern, bool ignoreCase = false, bool global = false)
      : Pattern(std::move(pattern)), IgnoreCase(ignoreCase), Global(global) {}

  std::string Pattern;
  bool IgnoreCase = false;
  bool Global = false;

  // All matches in order (Global) or the first one.
  std::vector<Match> Execute(std::string_view subject) const;
  // Where Execute's matches lie, without copying their texts or counting characters.
  std::vector<ByteRange> ExecuteRanges(std::string_view subject) const;
  // Replaces all matches (Global) or the first one; the replacement may use $1..$99 (a
  // group that took no part gives ""), $& (the match), $` and $' (the text before and after
  // it) and $$ (one "$"); any other "$" is literal.
  std::string Replace(std::string_view subject, std::string_view replacement) const;
  bool Test(std::string_view subject) const;
};

}  // namespace tv::text
