// Resolving a link found on a remote page against that page's URL, the work behind
// FormatRemoteUrl. Nearly every link on a list page is ASCII and needs no cleaning; those take
// a path that skips the character counting and the cleaning and must give the same result.
// Also the search for the image and file links of a captured body.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/marker_match.h"

namespace tv::toolkit {

// FormatRemoteUrl's result for any texts: both are cleaned and measured in characters first.
std::string ResolveRemoteUrl(std::string_view currentUrl, std::string_view url);
// The same result as ResolveRemoteUrl, written to out, when both texts are ASCII and need no
// cleaning (no quote, "|", "\", carriage return, nor a space at either end); false and out
// untouched otherwise.
bool ResolvePlainRemoteUrl(std::string_view currentUrl, std::string_view url, std::string& out);

// URLDecode of VBProcess: "%7F" removed, "+" read as a space, an escaped ASCII punctuation
// byte decoded, any other escape taken with the next as one GBK character; the input without
// "%7F" when any escape does not decode, or when it is longer than 32,767 characters.
std::string DecodeUrlText(std::string_view str);
// URLDecode of Downloader: the same decoding for a text of any length.
std::string DecodeUrlTextAnyLength(std::string_view str);

// The pattern FormatContentUrl finds links with: an attribute name, a link without white
// space, and one of the allowed extensions (their list joined by "|").
std::string AttributeLinkPattern(std::string_view allowExt);
// The matches of AttributeLinkPattern(allowExt) in body, letter case ignored, found by a byte
// scan: the same spans as the regular-expression engine's. nullopt when the scan cannot
// promise that: an extension list that is more than letters and digits between "|", or a body
// holding the Kelvin sign or the long s (caseless twins of "k" and "s").
std::optional<std::vector<Span>> FindAttributeLinks(std::string_view body, std::string_view allowExt);

}  // namespace tv::toolkit
