// Loading the settings and the items through the Application cache.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "collect/news/news_site.h"
#include "platform/automation/registry.h"
#include "toolkit/vbprocess.h"

namespace tv::test {
namespace {

// Each test runs once for each engine bothEngines() gives, against the temporary site that
// NewsSiteTest sets up.
class NewsModelTest : public NewsSiteTest {};

TEST_P(NewsModelTest, ReadNewsConfigLoadsTheSettingsRow) {
  // The five values differ from one another, so a value loaded into the wrong field fails one of
  // the checks below.
  site.setConfig(9, 2, 150, "gif|png", 2500);
  // The lambda runs inside the request, after the collection has read its settings, so the checks
  // see what the request loaded.
  site.request("", [](news::NewsCollection& nc) {
    EXPECT_EQ(nc.stopGather, 9);
    EXPECT_EQ(nc.RepeatDeal, 2);
    EXPECT_EQ(nc.MaxPicSize, 150);
    EXPECT_EQ(nc.AllowPicExt, "gif|png");
    EXPECT_EQ(nc.setInterval, 2500);
  });
}

// The first request loads the settings row and keeps it in the Application store under
// "myquorin_newsconfig".
TEST_P(NewsModelTest, SettingsChangedInTheDatabaseAreSeenOnlyAfterTheCachedCopyGoes) {
  site.request("", [](news::NewsCollection&) {});
  site.collection->Execute("UPDATE QX_NewsConfig SET RepeatDeal=1");
  // The database now says 1, but the cached copy still answers with what the first request read.
  site.request("", [](news::NewsCollection& nc) { EXPECT_EQ(nc.RepeatDeal, 0); });
  // Removing that Application key is what makes the next request read the row again and see 1.
  site.host.application().Remove("myquorin_newsconfig");
  site.request("", [](news::NewsCollection& nc) { EXPECT_EQ(nc.RepeatDeal, 1); });
}

TEST_P(NewsModelTest, ReadNewsItemCopiesTheLoadedFields) {
  ItemSpec s;
  s.remoteListUrl = "http://example.com/list.html";
  s.paginalList = "http://example.com/list_*.html";
  s.isPagination = 1;
  s.startid = 3;
  s.lastid = 1;
  s.star = 4;
  s.allHits = 998;
  s.retuneClass = "a|b";
  int32_t id = site.addItem(s);
  site.request("", [&](news::NewsCollection& nc) {
    // ClassID and Encoding are not set in the spec, so their expected values come from what
    // addItem writes when a spec leaves them unset.
    nc.ReadNewsItem(Variant(id));
    EXPECT_EQ(nc.ClassID, 4);
    EXPECT_EQ(nc.Encoding, "GB2312");
    EXPECT_EQ(nc.RemoteListUrl, s.remoteListUrl);
    EXPECT_EQ(nc.PaginalList, s.paginalList);
    EXPECT_EQ(nc.IsPagination, 1);
    EXPECT_EQ(nc.startid, 3);
    EXPECT_EQ(nc.lastid, 1);
    EXPECT_EQ(nc.star, 4);
    EXPECT_EQ(nc.AllHits, 998);
    EXPECT_EQ(nc.RetuneClass, "a|b");
    EXPECT_EQ(nc.strReplace, "");
    EXPECT_EQ(nc.FindInfoCode, s.findInfoCode);
  });
}

TEST_P(NewsModelTest, CacheRemovalIsSeenByTheNextReadNewsItem) {
  ItemSpec s;
  s.remoteListUrl = "http://example.com/old.html";
  int32_t id = site.addItem(s);
  site.request("", [&](news::NewsCollection& nc) { nc.ReadNewsItem(Variant(id)); });
  site.collection->Execute("UPDATE QX_NewsItem SET RemoteListUrl='http://example.com/new.html'");
  site.request("", [&](news::NewsCollection& nc) {
    nc.ReadNewsItem(Variant(id));
    EXPECT_EQ(nc.RemoteListUrl, "http://example.com/old.html") << "still the cached copy";
    // ReadNewsItem caches the item under "NewsItem" plus its id, so deleting that key is what lets
    // the next request see the new address.
    nc.toolkit().DelCahe(Variant("NewsItem" + std::to_string(id)));
  });
  site.request("", [&](news::NewsCollection& nc) {
    nc.ReadNewsItem(Variant(id));
    EXPECT_EQ(nc.RemoteListUrl, "http://example.com/new.html");
  });
}

// A stored star of 0 is replaced by a rating drawn on every load; twenty loads check that each
// draw falls in 1 to 5.
TEST_P(NewsModelTest, StarZeroDrawsARatingEachLoad) {
  ItemSpec s;
  s.star = 0;
  int32_t id = site.addItem(s);
  site.request("", [&](news::NewsCollection& nc) {
    for (int i = 0; i < 20; ++i) {
      nc.ReadNewsItem(Variant(id));
      EXPECT_GE(nc.star, 1);
      EXPECT_LE(nc.star, 5);
    }
  });
}

TEST_P(NewsModelTest, MissingItemLeavesZerosAndEmptyTexts) {
  site.request("", [&](news::NewsCollection& nc) {
    // No row has id 999, so each field keeps its empty default.
    nc.ReadNewsItem(Variant(int32_t{999}));
    EXPECT_EQ(nc.ClassID, 0);
    EXPECT_EQ(nc.RemoteListUrl, "");
    EXPECT_EQ(nc.FindListCode, "");
  });
}

TEST_P(NewsModelTest, MembersAreCallableByName) {
  // Registering the class is what lets CreateObject find it by the "Tolvamer.NewsCollection" name
  // and dispatch the let and call strings.
  news::registerNewsCollection();
  int32_t id = site.addItem(ItemSpec{});
  site.host.newRequest();
  site.host.run([&] {
    auto obj = CreateObject("Tolvamer.NewsCollection");
    obj->let("ConnString", Variant(site.collectionDb));
    obj->let("DBConnstr", Variant(site.siteDb));
    obj->call("ReadNewsConfig");
    obj->call("ReadNewsItem", {Variant(id)});
    EXPECT_EQ(toLong(obj->call("GetClassID", {Variant(int32_t{1}), Variant("国内新闻"), Variant("时政要闻")})), 2);
    obj->call("InnerHtml", {Variant("你好")});
  });
  // InnerHtml writes into the host's output, so the check runs after the request has ended.
  EXPECT_THAT(site.host.output(), ::testing::HasSubstr("<li>你好</li>"));
}

INSTANTIATE_TEST_SUITE_P(Engines, NewsModelTest, bothEngines(), engineName);

}  // namespace
}  // namespace tv::test
