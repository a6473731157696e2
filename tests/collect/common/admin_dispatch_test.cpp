// The action table of the admin dispatcher: every row, letter case and blanks ignored.
#include "collect/common/admin_dispatch.h"

#include <gtest/gtest.h>

namespace tv::collect {
namespace {

struct ActionCase {
  const char* name;
  const char* action;
  AdminAction expected;
};
void PrintTo(const ActionCase& c, std::ostream* os) { *os << c.name; }

class AdminActionTest : public ::testing::TestWithParam<ActionCase> {};

TEST_P(AdminActionTest, Dispatches) { EXPECT_EQ(adminActionOf(GetParam().action), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(
    Rows, AdminActionTest,
    ::testing::Values(ActionCase{"copy", "copy", AdminAction::Copy}, ActionCase{"del", "del", AdminAction::Del},
                      ActionCase{"config", "config", AdminAction::Config}, ActionCase{"save", "save", AdminAction::Save},
                      ActionCase{"edit", "edit", AdminAction::Edit},
                      ActionCase{"edit_capitals_with_blanks", "  EDIT ", AdminAction::Edit},
                      ActionCase{"add", "add", AdminAction::Add}, ActionCase{"step2", "step2", AdminAction::Step2},
                      ActionCase{"step3", "step3", AdminAction::Step3}, ActionCase{"step4", "step4", AdminAction::Step4},
                      ActionCase{"demo", "Demo", AdminAction::Demo}, ActionCase{"begin", "begin", AdminAction::Begin},
                      ActionCase{"savenew", "SaveNew", AdminAction::SaveNew},
                      ActionCase{"remove", "remove", AdminAction::Remove}, ActionCase{"empty", "", AdminAction::List},
                      ActionCase{"yes", "yes", AdminAction::List}, ActionCase{"unknown", "drop", AdminAction::List},
                      ActionCase{"tab_is_not_a_blank", "\tedit", AdminAction::List}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tv::collect
