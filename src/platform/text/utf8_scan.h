// Internal UTF-8 scanning shared by the string helpers, the charsets and the regex wrapper.
// "Valid" means RFC 3629 (no overlongs, surrogates or code points above U+10FFFF).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tv::text::detail {

// Length of the valid UTF-8 sequence starting at s[i], or 0 when the byte there starts none.
size_t sequenceLength(std::string_view s, size_t i);
// Number of characters (an invalid byte counts as one), with a fast path over ASCII runs.
size_t countChars(std::string_view s);
// Byte offset reached after advancing up to n characters from byte offset from; advanced
// receives how many characters were actually passed (fewer when the text ends first).
size_t advanceChars(std::string_view s, size_t from, size_t n, size_t* advanced = nullptr);
// True when pos is where a character begins (or pos == s.size()).
bool isCharStart(std::string_view s, size_t pos);
// True when the whole text is valid UTF-8.
bool isValidUtf8(std::string_view s);
// Copy of s with every invalid byte replaced by U+FFFD; badOffsets (if given) receives the
// offset in the copy of each replacement, in increasing order.
std::string sanitizeUtf8(std::string_view s, std::vector<size_t>* badOffsets = nullptr);

}  // namespace tv::text::detail
