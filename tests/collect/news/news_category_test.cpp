// Class resolution, class counters and the name lookups on the demo category tree
// (channel 1: 国内新闻 with 时政要闻 and 社会万象, the leaf 国际新闻, the link 合作网站).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "collect/news/news_site.h"

namespace tv::test {
namespace {

class NewsCategoryTest : public NewsSiteTest {};

TEST_P(NewsCategoryTest, GetClassIdOnTheDemoTree) {
  // Adds a class named 时政要闻 under class 4, so that name now exists under two parents. A child name
  // therefore resolves only under the parent that was given.
  site.site->Execute("INSERT INTO QX_Classify (ClassID,ChannelID,ClassName,parentid,Parentstr,child,TurnLink) "
                     "VALUES (40,1,'时政要闻',4,'0,4',0,0)");
  // A parent that has children resolves only together with one of its own children. A leaf parent
  // resolves to itself and its child name is ignored. A link class, another channel, an unknown
  // name or no name gives 0.
  struct Case {
    const char* name;
    int32_t channel;
    std::string parent, child;
    int32_t expected;
  } cases[] = {
      {"leaf parent, child ignored", 1, "国际新闻", "whatever", 4},
      {"parent with children and its child", 1, "国内新闻", "社会万象", 3},
      {"same child name under another parent not taken", 1, "国内新闻", "时政要闻", 2},
      {"parent with children, no child", 1, "国内新闻", "", 0},
      {"child alone: any leaf of that name", 1, "", "社会万象", 3},
      {"apostrophes dropped, blanks trimmed", 1, " 国际'新闻 ", "", 4},
      {"link class", 1, "合作网站", "", 0},
      {"other channel", 2, "国际新闻", "", 0},
      {"channel 0", 0, "国际新闻", "", 0},
      {"unknown", 1, "不存在", "", 0},
      {"neither name", 1, "", "", 0},
  };
  // All eleven lookups run on one object inside a single request.
  site.request("", [&](news::NewsCollection& nc) {
    for (const auto& c : cases) EXPECT_EQ(nc.GetClassID(c.channel, c.parent, c.child), c.expected) << c.name;
  });
}

TEST_P(NewsCategoryTest, ClassUpdateCountRaisesTheClassAndItsAncestors) {
  // Class 16 sits under 2 with Parentstr '0,1,2', so its ancestors are 2 and 1.
  site.site->Execute("INSERT INTO QX_Classify (ClassID,ChannelID,ClassName,parentid,Parentstr,child,TurnLink) "
                     "VALUES (16,1,'深层',2,'0,1,2',0,0)");
  // The class is passed as the text "16", not as a number.
  site.request("", [&](news::NewsCollection& nc) { nc.ClassUpdateCount(Variant(int32_t{1}), Variant("16")); });
  auto counts = [&](int id) {
    return std::make_pair(site.count("SELECT ShowCount FROM QX_Classify WHERE ClassID=" + std::to_string(id)),
                          site.count("SELECT isUpdate FROM QX_Classify WHERE ClassID=" + std::to_string(id)));
  };
  // Class 16 and its ancestors 2 and 1 each gain one ShowCount and get isUpdate 1; classes 3 and
  // 4, which are outside that path, stay at 0.
  EXPECT_EQ(counts(16), std::make_pair(int64_t{1}, int64_t{1}));
  EXPECT_EQ(counts(2), std::make_pair(int64_t{1}, int64_t{1}));
  EXPECT_EQ(counts(1), std::make_pair(int64_t{1}, int64_t{1}));
  EXPECT_EQ(counts(3), std::make_pair(int64_t{0}, int64_t{0}));
  EXPECT_EQ(counts(4), std::make_pair(int64_t{0}, int64_t{0}));
  site.request("", [&](news::NewsCollection& nc) {
    nc.ClassUpdateCount(Variant(int32_t{2}), Variant(int32_t{16}));  // wrong channel: nothing
    nc.ClassUpdateCount(Variant(int32_t{1}), Variant(int32_t{99}));  // no class: nothing
  });
  // Neither refused call touched class 16, so its ShowCount stays 1.
  EXPECT_EQ(counts(16).first, 1);
}

TEST_P(NewsCategoryTest, NameLookupsAndTheirFallbacks) {
  site.request("", [&](news::NewsCollection& nc) {
    // Known class and topic numbers give their names; the unknown class 999 and topic 0 give the
    // fallback texts.
    EXPECT_EQ(nc.GetClassName(3), "社会万象");
    EXPECT_EQ(nc.GetClassName(999), "没有分类");
    EXPECT_EQ(nc.GetSpecialName(1), "奥运专题");
    EXPECT_EQ(nc.GetSpecialName(0), "没有指定专题");
  });
}

INSTANTIATE_TEST_SUITE_P(Engines, NewsCategoryTest, bothEngines(), engineName);

}  // namespace
}  // namespace tv::test
