// The download-server select of step 1: the two "0" options around the channel's server
// roots, and which option is selected.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "collect/soft/soft_site.h"

namespace tv::test {
namespace {

// downid goes to SelDownServer as a Variant so a text value can be tried, and select is the exact
// output expected.
struct SelectCase {
  const char* name;
  Variant downid;
  const char* select;  // the whole select expected
};
// Prints a case by its name in gtest failure messages.
void PrintTo(const SelectCase& c, std::ostream* os) { *os << c.name; }

class SelDownServerTest : public ::testing::TestWithParam<SelectCase> {
 protected:
  SoftSite site;
};

// The demo data holds two roots of channel 2 (本地下载 rootid 1, 网通镜像 rootid 3) and one
// mirror (depth 1), which is not offered.
TEST_P(SelDownServerTest, WritesTheSelect) {
  // GetParam is static in gtest, so the capture-free lambda can call it. The select is the
  // request's whole output.
  const std::string out = site.softRequest("ChannelID=2", [](soft::SoftCollection& sc) { sc.SelDownServer(GetParam().downid); });
  EXPECT_EQ(out, GetParam().select);
}

// Builds one option by string-literal concatenation; sel is either empty or " selected".
#define OPT(v, sel, label) "<option value=\"" v "\"" sel ">" label "</option>"
// Roots 1 and 3 sit between two value-0 options. Only the first of those is selected, when downid
// is 0 or text such as "abc". An id that is no root, such as 42, leaves every option unselected.
INSTANTIATE_TEST_SUITE_P(
    Cases, SelDownServerTest,
    ::testing::Values(
        SelectCase{"none_chosen", Variant(int32_t{0}),
                   "<select name=\"downid\" id=\"downid\">" OPT("0", " selected", "↓请选择下载服务器↓") OPT("1", "", "本地下载")
                       OPT("3", "", "网通镜像") OPT("0", "", "不使用下载服务器") "</select>"},
        SelectCase{"root_chosen", Variant(int32_t{3}),
                   "<select name=\"downid\" id=\"downid\">" OPT("0", "", "↓请选择下载服务器↓") OPT("1", "", "本地下载")
                       OPT("3", " selected", "网通镜像") OPT("0", "", "不使用下载服务器") "</select>"},
        SelectCase{"unknown_root_selects_nothing", Variant(int32_t{42}),
                   "<select name=\"downid\" id=\"downid\">" OPT("0", "", "↓请选择下载服务器↓") OPT("1", "", "本地下载")
                       OPT("3", "", "网通镜像") OPT("0", "", "不使用下载服务器") "</select>"},
        SelectCase{"text_counts_as_zero", Variant("abc"),
                   "<select name=\"downid\" id=\"downid\">" OPT("0", " selected", "↓请选择下载服务器↓") OPT("1", "", "本地下载")
                       OPT("3", "", "网通镜像") OPT("0", "", "不使用下载服务器") "</select>"}),
    [](const auto& info) { return std::string(info.param.name); });
#undef OPT

// Channel 7 has no roots, so only the two value-0 options remain. downid 1, a root of channel 2,
// selects nothing here, not even the first option.
TEST(SelDownServerChannel, AnotherChannelOffersOnlyTheTwoZeroOptions) {
  SoftSite site;
  const std::string out = site.softRequest("ChannelID=7", [](soft::SoftCollection& sc) { sc.SelDownServer(Variant(int32_t{1})); });
  EXPECT_EQ(out, "<select name=\"downid\" id=\"downid\"><option value=\"0\">↓请选择下载服务器↓</option>"
                 "<option value=\"0\">不使用下载服务器</option></select>");
}

}  // namespace
}  // namespace tv::test
