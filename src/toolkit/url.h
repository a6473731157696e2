// Resolving a link found on a remote page against that page's URL, the work behind
// FormatRemoteUrl. Nearly every link on a list page is ASCII and needs no cleaning; those take
// a path that skips the character counting and the cleaning and must give the same result.
#pragma once

#include <string>
#include <string_view>

namespace tv::toolkit {

// FormatRemoteUrl's result for any texts: both are cleaned and measured in characters first.
std::string ResolveRemoteUrl(std::string_view currentUrl, std::string_view url);
// The same result as ResolveRemoteUrl, written to out, when both texts are ASCII and need no
// cleaning (no quote, "|", "\", carriage return, nor a space at either end); false and out
// untouched otherwise.
bool ResolvePlainRemoteUrl(std::string_view currentUrl, std::string_view url, std::string& out);

}  // namespace tv::toolkit
