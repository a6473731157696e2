// Rule strings read by position, whatever length the wizard or a new item stored.
#include <gtest/gtest.h>

#include "collect/common/rule_string.h"

namespace tv::collect {
namespace {

// The wizard's string has 12 positions and zeroRule(15) has 15 "0" entries; isSet is false for
// "0", for an empty entry and for any index past the end, so both read alike.
TEST(RuleStringTest, StepTwoAndNewItemStringsReadAlike) {
  RuleList saved("<ul>$$$</ul>$$$<a href=\"$$$\">$$$0$$$$$$0$$$0$$$0$$$0$$$0$$$0");
  RuleList fresh(zeroRule(15));
  EXPECT_EQ(saved.size(), 12u);
  EXPECT_EQ(fresh.size(), 15u);
  EXPECT_EQ(saved[2], "<a href=\"");
  EXPECT_TRUE(saved.isSet(0));
  EXPECT_FALSE(saved.isSet(4)) << "\"0\" is not set";
  EXPECT_FALSE(saved.isSet(5)) << "empty is not set";
  EXPECT_FALSE(saved.isSet(40)) << "beyond the end reads as empty";
  for (size_t i = 0; i < 6; ++i) EXPECT_FALSE(fresh.isSet(i));
}

// Entries are split on the separator only and are never trimmed.
TEST(RuleStringTest, MarkersKeepTheirBlanksAndLineBreaks) {
  RuleList l(" <p>\r\n$$$</p> ");
  EXPECT_EQ(l[0], " <p>\r\n");
  EXPECT_EQ(l[1], "</p> ");
}

// Flag strings split on kFlagSeparator instead, and an empty string gives no entries rather than
// one empty entry.
TEST(RuleStringTest, FlagStrings) {
  RuleList flags("1|0|1", kFlagSeparator);
  EXPECT_EQ(flags.size(), 3u);
  EXPECT_EQ(flags[2], "1");
  EXPECT_EQ(zeroRule(3, "|"), "0|0|0");
  EXPECT_EQ(RuleList("").size(), 0u);
}

}  // namespace
}  // namespace tv::collect
