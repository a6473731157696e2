// The show-mode radio group, byte for byte.
#include "collect/flash/show_mode.h"

#include <gtest/gtest.h>

namespace tv::flash {
namespace {

// Builds the six expected radio buttons without calling showFlashMode: value i runs 0 to 5 with
// the label at index i, and " checked" follows the blank after the value's closing quote. A
// checked of -1 matches no index and yields six unchecked buttons.
std::string expected(int checked) {
  const char* labels[] = {"不显示", "FLASH", "图片", "Media", "Real", "DCR"};
  std::string out;
  for (int i = 0; i <= 5; ++i)
    out += "<input type=\"radio\" name=\"showmode\" value=\"" + std::to_string(i) + "\" " +
           (i == checked ? " checked" : "") + ">" + labels[i] + " ";
  return out;
}

TEST(ShowFlashModeTest, SixButtonsWithTheGivenModeChecked) {
  struct Case {
    int modeid;
    int checked;
  } cases[] = {{0, 0}, {1, 1}, {3, 3}, {5, 5}, {7, -1}, {-1, -1}};
  for (const auto& c : cases) EXPECT_EQ(showFlashMode(c.modeid), expected(c.checked)) << c.modeid;
}

TEST(ShowFlashModeTest, TheCheckedButtonHasTwoBlanksBeforeChecked) {
  const std::string html = showFlashMode(1);
  EXPECT_NE(html.find("<input type=\"radio\" name=\"showmode\" value=\"1\"  checked>FLASH "), std::string::npos);
  // find and rfind agree only when "checked" occurs exactly once, so no second button is checked.
  EXPECT_EQ(html.find("checked"), html.rfind("checked"));
  // Every button, the last included, ends with a blank.
  EXPECT_EQ(html.back(), ' ');
}

}  // namespace
}  // namespace tv::flash
