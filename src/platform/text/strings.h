// UTF-8 string helpers with the host's character semantics: lengths and positions count
// code points (never bytes), positions are 1-based as the host's, "Trim" removes only the
// space character. All functions take valid or invalid UTF-8; an invalid byte counts as
// one character. ASCII-only text takes a fast path.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tv::text {

enum class Compare { Binary, Text };  // Text: Unicode simple case folding

// Len: number of code points.
long Len(std::string_view s);
// Left / Right: the first / last n characters (n <= 0 gives "", n beyond the end gives all).
std::string Left(std::string_view s, long n);
std::string Right(std::string_view s, long n);
// Mid: from 1-based character start, at most len characters (len < 0: to the end).
// start < 1 is treated as 1 (the host would raise; callers check before).
std::string Mid(std::string_view s, long start, long len = -1);
// InStr: 1-based character position of needle at or after character start, 0 when absent.
// An empty needle gives start (when start <= Len + 1).
long InStr(long start, std::string_view haystack, std::string_view needle, Compare cmp = Compare::Binary);
inline long InStr(std::string_view haystack, std::string_view needle, Compare cmp = Compare::Binary) {
  return InStr(1, haystack, needle, cmp);
}
// InStrRev: 1-based position of the last occurrence lying wholly within the first start
// characters, as the host's (start = -1: search the whole text), 0 when absent.
long InStrRev(std::string_view haystack, std::string_view needle, long start = -1, Compare cmp = Compare::Binary);
// Replace every occurrence of find (an empty find returns s unchanged).
std::string Replace(std::string_view s, std::string_view find, std::string_view with, Compare cmp = Compare::Binary);
// Split on a delimiter; an empty text gives an empty list (as the host: UBound = -1), an
// empty delimiter the whole text as the one part.
std::vector<std::string> Split(std::string_view s, std::string_view delim);
std::string Join(const std::vector<std::string>& parts, std::string_view delim);
// Trim the space character (32) only.
std::string Trim(std::string_view s);
std::string LTrim(std::string_view s);
std::string RTrim(std::string_view s);
// Case mapping with Unicode simple case mapping.
std::string UCase(std::string_view s);
std::string LCase(std::string_view s);
bool EqualsNoCase(std::string_view a, std::string_view b);

// Byte offset of the 1-based character position pos (pos beyond the end gives s.size()).
size_t byteOffsetOfChar(std::string_view s, long pos);
// 1-based character position of the byte offset (offset must be on a character start).
long charPosOfByte(std::string_view s, size_t offset);
// True when every byte is below 0x80.
bool isAscii(std::string_view s);
// True when the whole text is valid UTF-8 (no overlongs, surrogates or code points above U+10FFFF).
bool isValidUtf8(std::string_view s);

// Decodes one code point at s[i], advancing i; an invalid byte yields U+FFFD and advances 1.
char32_t decodeUtf8(std::string_view s, size_t& i);
void appendUtf8(std::string& out, char32_t cp);

}  // namespace tv::text
