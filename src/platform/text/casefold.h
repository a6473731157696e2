// Internal Unicode simple case mapping shared by UCase/LCase and the text-compare searches.
#pragma once

namespace tv::text::detail {

char32_t upperChar(char32_t cp);
char32_t lowerChar(char32_t cp);
// The key two characters share when they are equal ignoring case (lower of upper, so that
// e.g. final and medial sigma, or K and the Kelvin sign, meet).
char32_t foldChar(char32_t cp);

}  // namespace tv::text::detail
