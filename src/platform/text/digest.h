// Content digests written as text: what the site upgrade compares shipped files by and what
// a link's history is keyed by.
#pragma once

#include <string>
#include <string_view>

namespace tv::text {

// The SHA-256 of bytes as 64 lower-case hexadecimal digits.
std::string Sha256Hex(std::string_view bytes);

}  // namespace tv::text
