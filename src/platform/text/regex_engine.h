// Internal: the PCRE2 matching loop behind RegExp — per-thread pattern cache, JIT with an
// interpreter fallback, subjects validated once, and the ECMAScript rule for empty matches.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

namespace tv::text::detail {

inline constexpr size_t kUnset = static_cast<size_t>(-1);

// One match as byte ranges of the caller's subject, plus its character position and length.
struct RawMatch {
  size_t begin = 0, end = 0;
  long firstIndex = 0, length = 0;
  std::vector<std::pair<size_t, size_t>> groups;  // [begin, end) of groups 1..n; kUnset if absent
};

// Calls visit for each match in text order (every one when global, else the first) until it
// returns false. Raises RegexError for an invalid pattern. A match that runs into the engine's
// limits ends the scan as if nothing more matched. Without countChars the character position
// and length of each match are left 0 (callers that want byte ranges only skip the counting).
void scanMatches(std::string_view pattern, bool ignoreCase, bool global, std::string_view subject,
                 const std::function<bool(const RawMatch&)>& visit, bool countChars = true);

// Number of entries the calling thread's pattern cache holds (for tests of its bound).
size_t cachedPatternCount();
inline constexpr size_t kPatternCacheCapacity = 64;

}  // namespace tv::text::detail
