// The action table of the admin dispatcher: every row, letter case and blanks ignored.
#include "collect/common/admin_dispatch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace tv::collect {
namespace {

// One row of the dispatch table: name becomes the case's printed suffix, action is the raw request
// text handed to adminActionOf, and expected is the action it must map to.
struct ActionCase {
  const char* name;
  const char* action;
  AdminAction expected;
};
// PrintTo makes gtest show a failing row by its name instead of dumping the struct's bytes.
void PrintTo(const ActionCase& c, std::ostream* os) { *os << c.name; }

class AdminActionTest : public ::testing::TestWithParam<ActionCase> {};

// Each row runs as its own case, and GetParam() gives that row's ActionCase.
TEST_P(AdminActionTest, Dispatches) { EXPECT_EQ(adminActionOf(GetParam().action), GetParam().expected); }

// The rows show that letter case and surrounding spaces are ignored ("  EDIT ", "Demo", "SaveNew")
// but a leading tab is not, and that empty text, "yes" and any unknown word all fall to List. The
// lambda names each case after its row, so row names must be unique and valid as test names.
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

// The web host lets another site's link open exactly these: an operation that writes must
// never be among them, and a page that only shows must be (or sign-in forgets where it was).
TEST(PageViewActions, AreExactlyTheActionsWhosePagesWriteNothing) {
  const std::vector<std::string>& views = pageViewActions();
  // listed needs an exact match against an entry, so the empty action and "yes" must appear as
  // entries of their own.
  auto listed = [&](const std::string& a) { return std::find(views.begin(), views.end(), a) != views.end(); };
  // onlyShows marks an action whose page writes nothing: such an action must be listed, and every
  // other action must be absent.
  struct Case {
    const char* action;
    bool onlyShows;
  } cases[] = {{"", true},         {"yes", true},     {"edit", true},    {"add", true},    {"config", true},
               {"demo", true},     {"copy", false},   {"del", false},    {"save", false},  {"step2", false},
               {"step3", false},   {"step4", false},  {"begin", false},  {"savenew", false}, {"remove", false}};
  // This checks membership in both directions for each known action text, and the streamed text
  // names the row that failed.
  for (const Case& c : cases) EXPECT_EQ(listed(c.action), c.onlyShows) << '"' << c.action << '"';
  // This loop checks the converse, including any entry not among the cases: whatever the list
  // holds must dispatch to one of the five showing actions.
  for (const std::string& v : views) {
    const AdminAction op = adminActionOf(v);
    EXPECT_TRUE(op == AdminAction::List || op == AdminAction::Edit || op == AdminAction::Add ||
                op == AdminAction::Config || op == AdminAction::Demo)
        << '"' << v << '"';
  }
}

}  // namespace
}  // namespace tv::collect
