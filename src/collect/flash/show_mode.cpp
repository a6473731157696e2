// The show-mode radio group.
#include "collect/flash/show_mode.h"

#include "collect/common/cached_row.h"
#include "collect/flash/flash_collection.h"
#include "platform/automation/convert.h"

namespace tv::flash {

namespace {
constexpr const char* kLabels[] = {"不显示", "FLASH", "图片", "Media", "Real", "DCR"};
}  // namespace

std::string showModeLabel(int32_t mode) { return mode >= 0 && mode <= 5 ? kLabels[mode] : ""; }

std::string showFlashMode(int32_t modeid) {
  std::string out;
  for (int32_t i = 0; i <= 5; ++i) {
    out += "<input type=\"radio\" name=\"showmode\" value=\"" + std::to_string(i) + "\" ";
    if (i == modeid) out += " checked";
    out += ">" + showModeLabel(i) + " ";
  }
  return out;
}

std::string FlashCollection::ShowFlashMode(const Variant& modeid) const {
  // A value that is no number checks no button, as a mode outside 0..5 does.
  if (!modeid.isEmpty() && !isNumeric(modeid)) return showFlashMode(-1);
  return showFlashMode(collect::toLongOr0(modeid));
}

}  // namespace tv::flash
