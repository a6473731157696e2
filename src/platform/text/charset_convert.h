// Internal: charset names and exact iconv conversions, shared by charset.cpp and gbk.cpp.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tv::text::detail {

inline constexpr const char* kGbkIconvName = "CP936";

// The iconv name behind a charset name (letter case and surrounding spaces ignored), or
// nullptr for an empty or unknown name.
const char* iconvName(std::string_view name);
// Converts exactly; nullopt when any byte sequence cannot be converted.
std::optional<std::string> convertStrict(std::string_view in, const char* from, const char* to);

}  // namespace tv::text::detail
