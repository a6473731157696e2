// The host's Asc and Chr under the GBK code page: a double-byte character's code is lead
// byte * 256 + trail byte, given back as a signed 16-bit value as the host did.
#include <cstdint>

#include "platform/text/charset.h"
#include "platform/text/charset_convert.h"
#include "platform/text/strings.h"

namespace tv::text {

int gbkCode(char32_t cp) {
  if (cp < 0x80) return static_cast<int>(cp);
  if (cp == 0xFFFD || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return '?';
  std::string utf8;
  appendUtf8(utf8, cp);
  const auto bytes = detail::convertStrict(utf8, "UTF-8", detail::kGbkIconvName);
  if (!bytes || bytes->empty() || bytes->size() > 2) return '?';
  const auto b0 = static_cast<unsigned char>((*bytes)[0]);
  if (bytes->size() == 1) return b0;
  const int code = b0 * 256 + static_cast<unsigned char>((*bytes)[1]);
  return static_cast<int16_t>(static_cast<uint16_t>(code));
}

char32_t charFromGbk(int code) {
  if (code < -32768 || code > 0xFFFF) return 0xFFFD;
  if (code < 0) code += 0x10000;
  if (code < 0x80) return static_cast<char32_t>(code);
  std::string bytes;
  if (code > 0xFF) bytes += static_cast<char>(code >> 8);
  bytes += static_cast<char>(code & 0xFF);
  const auto utf8 = detail::convertStrict(bytes, detail::kGbkIconvName, "UTF-8");
  if (!utf8 || utf8->empty()) return 0xFFFD;
  size_t i = 0;
  const char32_t cp = decodeUtf8(*utf8, i);
  return i == utf8->size() ? cp : 0xFFFD;  // the code must name exactly one character
}

}  // namespace tv::text
