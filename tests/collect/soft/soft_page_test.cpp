// Cutting one software page as the run and the demo do: the field limits and fixed values,
// and the address list with the download address number.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "collect/soft/soft_page.h"
#include "collect/soft/soft_site.h"
#include "platform/automation/convert.h"

namespace tv::test {
namespace {

// A page with one value per field marker <fN>…</fN>, and a download list.
std::string pageWith(const std::map<int, std::string>& values, int links) {
  // Builds the name span first, then the field values in ascending key order (std::map iterates
  // sorted), then the download list.
  std::string html = "<span class=\"name\">工具</span>";
  // Each value is wrapped in the same <fN> and </fN> pair that rulesFor puts at positions N and
  // N+1. For example, {{14, "x"}} yields <f14>x</f14>.
  for (const auto& [n, v] : values) html += "<f" + std::to_string(n) + ">" + v + "</f" + std::to_string(n) + ">";
  html += "<ul class=\"down\">";
  // Links are numbered from 1 with site-relative hrefs: links=3 gives /f/1.zip, /f/2.zip and
  // /f/3.zip, and links=0 gives an empty list.
  for (int i = 1; i <= links; ++i) html += "<a href=\"/f/" + std::to_string(i) + ".zip\">x</a>";
  return html + "</ul>";
}

// Positions 0 and 1 bracket the name span, 26 and 27 the download list, and 28 and 29 each link's
// href value. The rule has 53 positions, and softRule writes "0" at every position not set.
std::string rulesFor(const std::map<int, std::string>& fixed = {}) {
  std::map<int, std::string> m{{0, "<span class=\"name\">"}, {1, "</span>"}, {26, "<ul class=\"down\">"}, {27, "</ul>"},
                               {28, "<a href=\""}, {29, "\""}};
  // Each listed field gets its start marker at the even position and its end marker at the odd one
  // after it, e.g. 14 and 15 for <f14> and </f14>.
  for (int pair : {8, 10, 12, 14, 16, 18, 20, 38}) {
    m[pair] = "<f" + std::to_string(pair) + ">";
    m[pair + 1] = "</f" + std::to_string(pair) + ">";
  }
  for (const auto& [k, v] : fixed) {
    // An empty override removes the position so softRule writes "0" there. A case clears or zeroes
    // a start this way and puts a fixed value in the end position.
    if (v.empty()) m.erase(k);
    else m[k] = v;
  }
  return softRule(m, 53);
}

// One table row: the page values, the rule overrides, and the four fields expected after cutFields
// in demo mode.
struct FieldCase {
  const char* name;
  std::map<int, std::string> values;
  std::map<int, std::string> rules;  // changed markers ("" unsets)
  const char* language;
  const char* type;
  const char* version;
  const char* runSystem;
};
// Lets gtest print a case by its name in failure messages instead of its bytes.
void PrintTo(const FieldCase& c, std::ostream* os) { *os << c.name; }

class SoftPageFieldsTest : public ::testing::TestWithParam<FieldCase> {
 protected:
  // gtest builds a new fixture for each test, so every case starts from a fresh site.
  SoftSite site;
};

TEST_P(SoftPageFieldsTest, LimitsAndFixedValues) {
  const auto& c = GetParam();
  // The lambda runs inside one request on channel 2, with ZipSwitch on and the settings already
  // read.
  site.softRequest("ChannelID=2", [&](soft::SoftCollection& sc) {
    // The rules are put on the collection before the page object is built from it.
    sc.FindInfoCode = rulesFor(c.rules);
    soft::SoftPage page(sc, soft::PageMode::Demo);
    soft::Software s;
    s.url = "http://remote.example/soft/1.html";
    s.page = pageWith(c.values, 1);
    // An empty result means the cut succeeded. An ASSERT inside the lambda returns only from the
    // lambda, so the checks are skipped but the request still finishes.
    ASSERT_EQ(page.cutFields(s), "");
    EXPECT_EQ(s.language, c.language);
    EXPECT_EQ(s.type, c.type);
    EXPECT_EQ(s.version, c.version);
    EXPECT_EQ(s.runSystem, c.runSystem);
  });
}

// Lengths just either side of the limits: 21 and 20 characters for the type, 41 for the version.
const std::string k21(21, 'x');
const std::string k20(20, 'y');
const std::string k41(41, 'v');
// A type of 1 or 21 characters falls back to 国产软件 while 20 is kept, and a 41-character version
// becomes empty. Fields with no value take the defaults. A "0" start with a fixed end value gives
// that value trimmed, e.g. " 繁体中文 " becomes 繁体中文.
INSTANTIATE_TEST_SUITE_P(
    Cases, SoftPageFieldsTest,
    ::testing::Values(
        FieldCase{"cut_values", {{12, "英文"}, {14, "汉化软件"}, {38, "2.0"}, {18, "Linux"}}, {}, "英文", "汉化软件", "2.0", "Linux"},
        FieldCase{"type_of_one_character", {{14, "x"}}, {}, "简体中文", "国产软件", "", "Win9X/Win2000/WinXP/Win2003"},
        FieldCase{"type_of_21_characters", {{14, k21}}, {}, "简体中文", "国产软件", "", "Win9X/Win2000/WinXP/Win2003"},
        FieldCase{"type_of_20_characters", {{14, k20}}, {}, "简体中文", k20.c_str(), "", "Win9X/Win2000/WinXP/Win2003"},
        FieldCase{"version_of_41_characters", {{38, k41}}, {}, "简体中文", "国产软件", "", "Win9X/Win2000/WinXP/Win2003"},
        FieldCase{"fixed_values_in_end_markers", {}, {{12, "0"}, {13, " 繁体中文 "}, {14, ""}, {15, "共享软件"}, {18, "0"}, {19, "WinAll"}},
                  "繁体中文", "共享软件", "", "WinAll"},
        FieldCase{"registration_patch", {{14, "注册/破解补丁"}}, {}, "简体中文", "注册/破解补丁", "", "Win9X/Win2000/WinXP/Win2003"}),
    [](const auto& info) { return std::string(info.param.name); });

// In save mode, finish rewrites the cut type 注册/破解补丁 to 破解注册 and strips quotes and tags from the
// name. Demo mode's cutFields alone keeps that type, as registration_patch shows.
TEST(SoftPageFinish, TypeAndName) {
  SoftSite site;
  site.softRequest("ChannelID=2", [&](soft::SoftCollection& sc) {
    sc.FindInfoCode = rulesFor();
    soft::SoftPage page(sc, soft::PageMode::Save);
    soft::Software s;
    s.url = "http://remote.example/soft/1.html";
    s.page = pageWith({{14, "注册/破解补丁"}}, 1);
    // Swaps the generated name span for one holding a quote and a bold tag; 7 is the length of
    // </span>, so the page resumes just after it.
    s.page = "<span class=\"name\">A\"B<b>C</b></span>" + s.page.substr(s.page.find("</span>") + 7);
    ASSERT_EQ(page.cutFields(s), "");
    page.finish(s);
    EXPECT_EQ(s.type, "破解注册");
    EXPECT_EQ(s.name, "ABC");
  });
}

TEST(SoftPageTime, FixedDateTakesTheTimeOfDayAndNowTimeIgnoresTheMarkers) {
  SoftSite site;
  // The host clock is set to 2024-05-06 07:08:09.
  site.host.setClock(makeDate(2024, 5, 6, 7, 8, 9));
  site.softRequest("ChannelID=2", [&](soft::SoftCollection& sc) {
    soft::Software s;
    s.url = "http://remote.example/soft/1.html";
    // The page offers 2020-01-02 between the update-time markers 8 and 9, and neither check below
    // expects it.
    s.page = pageWith({{8, "2020-01-02"}}, 1);
    // Start position 8 is "0" and end position 9 holds a fixed date, so the cut takes 2021-03-04
    // with the clock's time of day 07:08:09.
    sc.FindInfoCode = rulesFor({{8, "0"}, {9, "2021-03-04"}});
    soft::SoftPage fixed(sc, soft::PageMode::Demo);
    ASSERT_EQ(fixed.cutFields(s), "");
    EXPECT_EQ(dateTimeText(toDate(s.updateTime)), "2021-03-04 07:08:09");
    // Default markers again, but with IsNowTime set the clock's full date and time replace the
    // page's date. s is reused, so updateTime is overwritten.
    sc.FindInfoCode = rulesFor();
    sc.IsNowTime = 1;
    soft::SoftPage now(sc, soft::PageMode::Demo);
    ASSERT_EQ(now.cutFields(s), "");
    EXPECT_EQ(dateTimeText(toDate(s.updateTime)), "2024-05-06 07:08:09");
  });
}

// maxAddress goes into sc before the cut, finalMaxAddress is what sc holds after it, and download
// is the expected absolute address.
struct AddressCase {
  const char* name;
  int links;
  int maxAddress;
  int finalMaxAddress;
  const char* download;
};
void PrintTo(const AddressCase& c, std::ostream* os) { *os << c.name; }

class SoftPageAddressTest : public ::testing::TestWithParam<AddressCase> {
 protected:
  SoftSite site;
};

TEST_P(SoftPageAddressTest, DownloadAddressNumber) {
  const auto& c = GetParam();
  site.softRequest("ChannelID=2", [&](soft::SoftCollection& sc) {
    sc.FindInfoCode = rulesFor();
    // MaxAddress picks a link by zero-based index: 1 of three gives /f/2.zip and 2 gives /f/3.zip.
    sc.MaxAddress = static_cast<int16_t>(c.maxAddress);
    soft::SoftPage page(sc, soft::PageMode::Save);
    soft::Software s;
    s.url = "http://remote.example/soft/1.html";
    s.page = pageWith({}, c.links);
    ASSERT_EQ(page.cutFields(s), "");
    ASSERT_EQ(page.cutAddresses(s), "");
    // Every link is kept in s.links whatever MaxAddress is.
    EXPECT_EQ(static_cast<int>(s.links.size()), c.links);
    // An index past the last link (5 of three, or 1 of one) resets MaxAddress on the collection to
    // 0, and the first link is used.
    EXPECT_EQ(sc.MaxAddress, c.finalMaxAddress);
    EXPECT_EQ(s.downloadAddress, c.download);
  });
}

INSTANTIATE_TEST_SUITE_P(Cases, SoftPageAddressTest,
                         ::testing::Values(AddressCase{"second_of_three", 3, 1, 1, "http://remote.example/f/2.zip"},
                                           AddressCase{"last_of_three", 3, 2, 2, "http://remote.example/f/3.zip"},
                                           AddressCase{"five_of_three_falls_back_to_the_first", 3, 5, 0,
                                                       "http://remote.example/f/1.zip"},
                                           AddressCase{"one_of_one", 1, 1, 0, "http://remote.example/f/1.zip"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tv::test
