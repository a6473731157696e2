// The show modes of a media item: the player the site's pages use for it, chosen on the
// setup page with a radio group.
#pragma once

#include <cstdint>
#include <string>

namespace tv::flash {

// The label of show mode 0..5 ("不显示", "FLASH", "图片", "Media", "Real", "DCR"); "" otherwise.
std::string showModeLabel(int32_t mode);
// The radio group `showmode` of the six modes in order, modeid checked (none when modeid is
// no mode); each button followed by its label and one blank.
std::string showFlashMode(int32_t modeid);

}  // namespace tv::flash
