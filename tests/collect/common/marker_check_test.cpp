// The marker test after a wizard save: which field markers an article lacks.
#include "collect/common/marker_check.h"

#include <gtest/gtest.h>

namespace tv::collect {
namespace {

// Each case lists the labels expected to be reported missing, in order, with whether each belongs
// to a required field; an empty list means every tested marker was found in the page.
TEST(MissingMarkers, NamesTheStartOrEndMarkerThatIsNotFound) {
  const std::string page = "<h1>标题</h1><div id=\"body\">正文</div><span class=\"a\">作者</span>";
  // Each field gives its name, the rule positions of its start and end markers, and whether it is
  // required, which defaults to false: the first field reads positions 0 and 1, the second 2 and
  // 3.
  const std::vector<MarkerField> fields = {
      {"标题", 0, 1, true}, {"内容", 2, 3, true}, {"作者", 4, 5}, {"来源", 6, 7}};
  struct Case {
    const char* name;
    std::string rules;
    std::vector<std::string> missing;
    std::vector<bool> required;
  } cases[] = {
      {"all found; unset fields are not tested", "<h1>$$$</h1>$$$<div id=\"body\">$$$</div>$$$0$$$佚名$$$$$$x", {}, {}},
      {"start missing", "<h2>$$$</h1>$$$<div id=\"body\">$$$</div>", {"标题开始代码"}, {true}},
      {"end missing", "<h1>$$$</h2>$$$<div id=\"body\">$$$</div>", {"标题结束代码"}, {true}},
      // The end marker counts only after the start marker.
      {"end only before the start", "<h1>$$$</h1>$$$<div id=\"body\">$$$<h1>", {"内容结束代码"}, {true}},
      {"empty end", "<h1>$$$</h1>$$$<div id=\"body\">$$$", {"内容结束代码"}, {true}},
      {"optional field", "<h1>$$$</h1>$$$<div id=\"body\">$$$</div>$$$<span class=\"b\">$$$</span>",
       {"作者开始代码"}, {false}},
      {"letter case matters", "<H1>$$$</h1>$$$<div id=\"body\">$$$</div>", {"标题开始代码"}, {true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Markers are searched for exactly as stored, so "<H1>" is not found where the page has
    // "<h1>"; each label joins the field's name to a start or end suffix.
    const auto missing = missingMarkers(page, RuleList(c.rules), fields);
    ASSERT_EQ(missing.size(), c.missing.size());
    for (size_t i = 0; i < missing.size(); ++i) {
      EXPECT_EQ(missing[i].label, c.missing[i]);
      EXPECT_EQ(missing[i].required, c.required[i]);
    }
  }
}

}  // namespace
}  // namespace tv::collect
