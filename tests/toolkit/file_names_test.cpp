// Dated folder names, time-based random names and extensions, on a fixed clock.
#include <gtest/gtest.h>

#include "platform/automation/convert.h"
#include "platform/automation/error.h"
#include "platform/text/regexp.h"
#include "temp_site.h"
#include "toolkit/vbprocess.h"

namespace tv::toolkit {
namespace {

struct DateCase {
  const char* name;
  int16_t form;
  Date day;
  const char* expected;
};

class BuildDatePath : public testing::TestWithParam<DateCase> {};

// TempSite's host clock is set to the case's day, and BuildDatePath is expected to read the date
// from that clock rather than the system time.
TEST_P(BuildDatePath, GivesTheFolderOfTheDay) {
  test::TempSite site;
  site.host.setClock(GetParam().day);
  VBProcess vb;
  EXPECT_EQ(vb.BuildDatePath(GetParam().form), GetParam().expected);
}

// August 8 has a one-digit month and day, so forms that pad (3 and 7) differ visibly from those
// that do not; December checks two-digit months.
const Date kAugust8 = makeDate(2005, 8, 8, 9, 5, 34);
const Date kDecember5 = makeDate(2005, 12, 5, 23, 59, 59);

// Forms 8 and 9 repeat forms 3 and 1, and 0, 10 and -1 all give an empty path with no separator.
INSTANTIATE_TEST_SUITE_P(
    Toolkit, BuildDatePath,
    testing::Values(DateCase{"Form1YearDashMonth", 1, kAugust8, "2005-8/"},
                    DateCase{"Form2YearUnderscoreMonth", 2, kAugust8, "2005_8/"},
                    DateCase{"Form3YearTwoDigitMonth", 3, kAugust8, "200508/"},
                    DateCase{"Form4Year", 4, kAugust8, "2005/"},
                    DateCase{"Form5YearSlashMonth", 5, kAugust8, "2005/8/"},
                    DateCase{"Form6YearMonthDay", 6, kAugust8, "2005/8/8/"},
                    DateCase{"Form7TwoDigitMonthAndDay", 7, kAugust8, "20050808/"},
                    DateCase{"Form8AsForm3", 8, kAugust8, "200508/"},
                    DateCase{"Form9AsForm1", 9, kAugust8, "2005-8/"},
                    DateCase{"Form0Empty", 0, kAugust8, ""},
                    DateCase{"UnknownFormEmpty", 10, kAugust8, ""},
                    DateCase{"NegativeFormEmpty", -1, kAugust8, ""},
                    DateCase{"Form3December", 3, kDecember5, "200512/"},
                    DateCase{"Form7December", 7, kDecember5, "20051205/"},
                    DateCase{"Form6December", 6, kDecember5, "2005/12/5/"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FileNames, RandomFileNameIsTimeWithoutZerosThenThreeDigits) {
  test::TempSite site;
  site.host.setClock(kAugust8);
  VBProcess vb;
  // The time parts of 2005-8-8 9:05:34 are written unpadded, giving 2005 8 8 9 5 34 =
  // "2005889534", then a number from 100 to 999, a dot and the extension; twenty draws exercise
  // the random part.
  text::RegExp shape(R"(^2005889534[1-9][0-9][0-9]\.jpg$)");
  for (int i = 0; i < 20; ++i) EXPECT_TRUE(shape.Test(vb.GetRndFileName("jpg")));
  // An empty extension still leaves the trailing dot.
  EXPECT_TRUE(text::RegExp(R"(^2005889534[1-9][0-9][0-9]\.$)").Test(vb.GetRndFileName("")));
}

TEST(FileNames, HtmlRandomNameIsPaddedTimeThenTwoDigits) {
  test::TempSite site;
  site.host.setClock(makeDate(2005, 8, 8, 9, 5, 3));
  VBProcess vb;
  // Here every part is padded to two digits, "20050808090503", followed by a number from 10 to 99
  // and no extension.
  text::RegExp shape(R"(^20050808090503[1-9][0-9]$)");
  for (int i = 0; i < 20; ++i) EXPECT_TRUE(shape.Test(vb.HtmlRndFileName()));
}

struct ExtCase {
  const char* name;
  const char* input;
  const char* expected;
};

class GetFileExtName : public testing::TestWithParam<ExtCase> {};

TEST_P(GetFileExtName, TakesTextAfterLastDot) {
  test::TempSite site;
  VBProcess vb;
  EXPECT_EQ(vb.GetFileExtName(GetParam().input), GetParam().expected);
}

// The text after the last dot is taken even when it crosses "/", as in "com/dir/file", and a name
// without any dot comes back whole.
INSTANTIATE_TEST_SUITE_P(Toolkit, GetFileExtName,
                         testing::Values(ExtCase{"Url", "http://a.com/b/c.JPG", "JPG"},
                                         ExtCase{"SeveralDots", "a.tar.gz", "gz"},
                                         ExtCase{"NoDotGivesWholeName", "README", "README"},
                                         ExtCase{"TrailingDotGivesEmpty", "name.", ""},
                                         ExtCase{"DotInFolderOnly", "http://a.com/dir/file", "com/dir/file"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FileNames, EmptyNameRaises) {
  test::TempSite site;
  VBProcess vb;
  // FAIL only runs if GetFileExtName returns, and the catch checks that the error number is
  // SubscriptOutOfRange.
  try {
    vb.GetFileExtName("");
    FAIL() << "no error raised";
  } catch (const AutomationError& e) {
    EXPECT_EQ(e.number, err::SubscriptOutOfRange);
  }
}

}  // namespace
}  // namespace tv::toolkit
