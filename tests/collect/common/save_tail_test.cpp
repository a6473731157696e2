// The shared save tail: the repeat rule's table, and on the fake clip kind the rows, the class
// counters and the reported outcome of each rule, test mode, and a save that fails halfway.
#include "collect/common/save_tail.h"

#include <gtest/gtest.h>

#include "collect/common/fake_kind.h"

namespace tv::test {
namespace {

// One row of the repeat-rule table: the three inputs handed to decideRepeat (exists, repeatDeal,
// testMode), then the three flags it must return; name labels the case in test output.
struct DecisionCase {
  const char* name;
  bool exists;
  int repeatDeal;
  bool testMode;
  bool writeRow, addRow, collected;
};
// PrintTo makes gtest print a failing parameter by its name rather than by its raw bytes.
void PrintTo(const DecisionCase& c, std::ostream* os) { *os << c.name; }

class RepeatRule : public ::testing::TestWithParam<DecisionCase> {};

// Each flag of the decision is checked on its own, so a failure shows which of writeRow, addRow or
// collected differs.
TEST_P(RepeatRule, Decides) {
  const DecisionCase& c = GetParam();
  const auto d = collect::decideRepeat(c.exists, c.repeatDeal, c.testMode);
  EXPECT_EQ(d.writeRow, c.writeRow);
  EXPECT_EQ(d.addRow, c.addRow);
  EXPECT_EQ(d.collected, c.collected);
}

// Read across, the rows give the rule. A new title is written and added. An existing one is
// skipped at repeatDeal 0, rewritten without a new row at 1, and written and added at 2 and also
// at 7. In test mode no row writes anything, yet collected stays as without test mode, so a
// skipped title is the only case reported as not collected.
INSTANTIATE_TEST_SUITE_P(
    Rows, RepeatRule,
    ::testing::Values(DecisionCase{"new_row", false, 0, false, true, true, true},
                      DecisionCase{"new_row_in_test_mode", false, 0, true, false, false, true},
                      DecisionCase{"existing_skipped", true, 0, false, false, false, false},
                      DecisionCase{"existing_skipped_in_test_mode", true, 0, true, false, false, false},
                      DecisionCase{"existing_updated", true, 1, false, true, false, true},
                      DecisionCase{"existing_updated_in_test_mode", true, 1, true, false, false, true},
                      DecisionCase{"existing_added_again", true, 2, false, true, true, true},
                      DecisionCase{"any_larger_rule_adds", true, 7, false, true, true, true},
                      DecisionCase{"existing_added_in_test_mode", true, 2, true, false, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

// The title never enters the statement text; it is the single bound parameter. So the apostrophe
// case yields the same SQL as a plain title. With duplicatesPerChannel set, the clip's ChannelID 3
// is written into the statement as a literal, followed by the column the kind names.
TEST(DuplicateQuery, FollowsTheKindsTableColumnAndChannelRuleAndBindsTheTitle) {
  struct Case {
    const char* name;
    bool perChannel;
    std::string column;
    std::string title;
    std::string sql;
  } cases[] = {
      {"the whole table", false, "title", "新闻", "SELECT * FROM QX_ClipList WHERE title=?"},
      {"within the channel", true, "softname", "软件", "SELECT * FROM QX_ClipList WHERE ChannelID=3 And softname=?"},
      {"an apostrophe stays in the value", true, "title", "it's", "SELECT * FROM QX_ClipList WHERE ChannelID=3 And title=?"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from the fake clip kind and changes only its two duplicate settings.
    collect::ContentKind kind = clipKind();
    kind.duplicatesPerChannel = c.perChannel;
    kind.duplicateColumn = c.column;
    page::MemoryHost host;
    collect::DuplicateQuery query;
    // query lives outside the lambda so the statement built inside host.run is still there for the
    // checks after it.
    host.run([&] {
      ClipCollection clip(kind);
      clip.ChannelID = 3;
      query = collect::duplicateQuery(clip, c.title);
    });
    EXPECT_EQ(query.sql, c.sql);
    ASSERT_EQ(query.params.size(), 1u);
    // The bound value read back as text must be the title unchanged, apostrophe included.
    EXPECT_EQ(toTextOrEmpty(query.params[0]), c.title);
  }
}

// SetUp serves one list page with two titles and adds an item for it, so each run of id offers the
// same two clips. rows counts every clip row, and classCount reads class 4's ShowCount.
class SaveTail : public ::testing::Test {
 protected:
  void SetUp() override {
    site.serve("/list.html", {"一", "二"});
    id = site.addItem("/list.html");
  }
  int64_t rows() { return site.siteCount("SELECT COUNT(*) FROM QX_ClipList"); }
  int64_t classCount() { return site.siteCount("SELECT ShowCount FROM QX_Classify WHERE ClassID=4"); }
  // True when any page of a run contains text.
  static bool has(const std::vector<std::string>& pages, const std::string& text) {
    for (const auto& p : pages)
      if (p.find(text) != std::string::npos) return true;
    return false;
  }

  ClipSite site;
  int32_t id = 0;
};

// The first run uses the default settings: both clips are stored and class 4's counter rises by 2.
// Every later run then meets the same two titles under the repeat rule.
TEST_F(SaveTail, TheRepeatRuleKeepsSkipsOrAddsRowsAndCounters) {
  const int64_t before = classCount();
  site.run(id);
  ASSERT_EQ(rows(), 2);
  EXPECT_EQ(classCount(), before + 2);

  site.setConfig(0, 0);  // skip
  // A skipped clip is reported with the skip message pair and changes neither the rows nor the
  // counter.
  auto pages = site.run(id);
  EXPECT_TRUE(has(pages, "txt1.innerHTML='片段跳过';txt2.innerHTML='片段已经有了';"));
  EXPECT_EQ(rows(), 2);
  EXPECT_EQ(classCount(), before + 2);

  site.setConfig(1, 0);  // update in place, no counter
  site.run(id);
  EXPECT_EQ(rows(), 2);
  EXPECT_EQ(classCount(), before + 2);

  // At 2 both titles are added again, giving 4 rows, and the counter rises by the two new rows to
  // before + 4.
  site.setConfig(2, 0);  // add another
  site.run(id);
  EXPECT_EQ(rows(), 4);
  EXPECT_EQ(classCount(), before + 4);
}

// Titles are values, not statement text: one that looks like SQL is stored as it came and
// found again by the repeat rule.
TEST(SaveTailTitles, ATitleWithApostrophesIsStoredAndFoundAgain) {
  ClipSite site;
  site.serve("/list.html", {"it's", "x' OR '1'='1"});
  const int32_t id = site.addItem("/list.html");
  site.run(id);
  // Each apostrophe is doubled in these literal queries, so a count of 1 means the title was
  // stored exactly as it came.
  EXPECT_EQ(site.siteCount("SELECT COUNT(*) FROM QX_ClipList WHERE title='it''s'"), 1);
  EXPECT_EQ(site.siteCount("SELECT COUNT(*) FROM QX_ClipList WHERE title='x'' OR ''1''=''1'"), 1);

  site.setConfig(0, 0);  // skip what is there
  const auto pages = site.run(id);
  EXPECT_EQ(site.siteCount("SELECT COUNT(*) FROM QX_ClipList"), 2);
  size_t skipped = 0;
  for (const auto& p : pages)
    if (p.find("txt1.innerHTML='片段跳过'") != std::string::npos) ++skipped;
  EXPECT_EQ(skipped, 2u);
}

// With the second setting at 9, the run reports each clip as stored and counts both in
// SucceedCount. It still writes no row and leaves the class counter where it was.
TEST_F(SaveTail, TestModeReportsCollectedAndWritesNothing) {
  const int64_t before = classCount();
  site.setConfig(0, 9);
  auto pages = site.run(id);
  EXPECT_TRUE(has(pages, "txt1.innerHTML='片段已存';txt2.innerHTML='片段存好了';"));
  EXPECT_EQ(toLong(site.host.session().Get("SucceedCount")), 2);
  EXPECT_EQ(rows(), 0);
  EXPECT_EQ(classCount(), before);
}

// failRow makes each clip's row write fail. The failure text reaches the run page with the line's
// not-saved message, and no row, counter increment or SucceedCount is kept for it.
TEST_F(SaveTail, AFailedRowKeepsNeitherTheRowNorItsCounters) {
  const int64_t before = classCount();
  auto pages = site.run(id, [](ClipCollection& c) { c.failRow = true; });
  EXPECT_TRUE(has(pages, "保存片段出错！本篇片段没有保存，采集继续进行。<br />the disk is full"));
  EXPECT_TRUE(has(pages, "txt2.innerHTML='保存片段出错，没有保存';"));
  EXPECT_EQ(rows(), 0);
  EXPECT_EQ(classCount(), before);
  EXPECT_EQ(toLong(site.host.session().Get("SucceedCount")), 0);
}

}  // namespace
}  // namespace tv::test
