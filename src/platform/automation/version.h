// The version every public class reports (its Version member), the headless command prints
// and the remote fetches name in their user agent. The package version in the top-level
// CMakeLists.txt is the same number.
#pragma once

#include <string_view>

namespace tv {

inline constexpr std::string_view kVersion = "1.1.1282";

}  // namespace tv
