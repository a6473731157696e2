// Character sets of remote pages and text files, on iconv. "GB2312" is taken as GBK
// (CP936), the superset pages labelled GB2312 really use; "BIG5" as CP950. Names ignore letter case and
// surrounding spaces. Invalid byte sequences decode to U+FFFD instead of failing.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tv::text {

// True when the name is one this system can decode and encode.
bool isKnownCharset(std::string_view name);
// Bytes in the named charset to UTF-8. nullopt for an unknown or empty name.
std::optional<std::string> decode(std::string_view bytes, std::string_view charset);
// UTF-8 to bytes in the named charset; characters the charset lacks become "?".
// nullopt for an unknown or empty name.
std::optional<std::string> encode(std::string_view utf8, std::string_view charset);

// The GBK code of a character as the host's Asc gives it (a signed 16-bit value for
// double-byte characters, the code point for ASCII); 63 ("?") when GBK lacks it.
int gbkCode(char32_t cp);
// The character of a GBK code (the host's Chr): an ASCII code or a double-byte code given
// as a signed or unsigned 16-bit value. U+FFFD for an invalid code.
char32_t charFromGbk(int code);

}  // namespace tv::text
