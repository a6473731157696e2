// The source line of a media item with its web addresses made clickable: what the demo shows
// as "作品来源".
#pragma once

#include <string>
#include <string_view>

namespace tv::flash {

// "" for an empty or blank text. Otherwise the text, padded with one blank on each side,
// goes through four case-insensitive, global replacements (an address at the very start, an
// address running to the end, an address after any other character, and bare "www." / "cn."
// host names), each address becoming a link that opens in a new window; the result is
// trimmed. The padding means the first replacement never sees a text that begins with an
// address: the later ones link it. The links are built from the text as it stands; a caller
// that shows remote text sanitises the result.
std::string readComeFrom(std::string_view strContent);

}  // namespace tv::flash
