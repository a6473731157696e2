// The shared loaders on the fake clip kind: the kind's cache entries and column positions,
// Null columns, the random rating and the settings' day rollover.
#include "collect/common/loaders.h"

#include <gtest/gtest.h>

#include "collect/common/fake_kind.h"

namespace tv::test {
namespace {

// The Application key of a toolkit cache entry.
std::string cacheKey(const std::string& entry) { return "myquorin_" + text::LCase(entry); }

TEST(Loaders, AnItemLoadsFromTheKindsPositionsIntoTheKindsCacheEntry) {
  ClipSite site;
  const int32_t id = site.addItem("/list.html");
  site.request("", [&](ClipCollection& c) {
    c.RetuneClass = "kept";  // a Null column leaves the loaded value alone
    c.readItem(id);
    EXPECT_EQ(c.ClassID, 4);
    EXPECT_EQ(c.SpecialID, 7);
    EXPECT_EQ(c.Encoding, "UTF-8");
    EXPECT_EQ(c.AllHits, 12);
    EXPECT_EQ(c.star, 4);
    EXPECT_EQ(c.RemoveCode, "1|1");
    EXPECT_EQ(c.RemoteListUrl, site.remote.url("/list.html"));
    EXPECT_EQ(c.FindListCode, ClipSite::kListRules);
    EXPECT_EQ(c.strReplace, "a|b");
    EXPECT_EQ(c.RetuneClass, "kept");
    EXPECT_EQ(c.Flavour, "salty");
  });
  EXPECT_TRUE(site.host.application().Get(cacheKey("ClipItem" + std::to_string(id))).isArray());

  // The cached copy serves until it is removed.
  site.collection->Execute("UPDATE QX_ClipItem SET AllHits=99, star=0");
  site.request("", [&](ClipCollection& c) {
    c.readItem(id);
    EXPECT_EQ(c.AllHits, 12);
  });
  site.host.application().Remove(cacheKey("ClipItem" + std::to_string(id)));
  site.request("", [&](ClipCollection& c) {
    c.readItem(id);
    EXPECT_EQ(c.AllHits, 99);
    EXPECT_GE(c.star, 1);  // 0 asks for a random rating
    EXPECT_LE(c.star, 5);
  });
}

TEST(Loaders, AnItemWithoutARowLeavesTheFieldsEmpty) {
  ClipSite site;
  site.request("", [&](ClipCollection& c) {
    c.readItem(42);
    EXPECT_EQ(c.ClassID, 0);
    EXPECT_EQ(c.Encoding, "");
    EXPECT_EQ(c.RemoteListUrl, "");
  });
}

TEST(Loaders, SettingsComeFromTheKindsEntryAndAreReadAfreshOnANewDay) {
  ClipSite site;
  site.setConfig(2, 9);
  site.request("", [&](ClipCollection& c) {
    EXPECT_EQ(c.RepeatDeal, 2);
    EXPECT_EQ(c.Mode, 9);
    EXPECT_EQ(c.setInterval, 250);
  });
  EXPECT_TRUE(site.host.application().Get(cacheKey("ClipConfig")).isArray());

  site.collection->Execute("UPDATE QX_ClipConfig SET RepeatDeal=1, Mode=0");
  site.request("", [&](ClipCollection& c) { EXPECT_EQ(c.Mode, 9); });  // the same day: the cached row
  site.host.run([] {  // the day the cached settings were read is over
    toolkit::VBProcess tk;
    tk.Name(Variant("Date"));
    tk.SetValue(Variant("1999-01-01"));
  });
  site.request("", [&](ClipCollection& c) {
    EXPECT_EQ(c.RepeatDeal, 1);
    EXPECT_EQ(c.Mode, 0);
  });
}

}  // namespace
}  // namespace tv::test
