// The media class's properties, settings and items loaded through the Application cache.
#include <gtest/gtest.h>

#include "collect/flash/flash_site.h"
#include "platform/automation/error.h"
#include "platform/automation/registry.h"

namespace tv::test {
namespace {

// Adds nothing to FlashSiteTest; it gives the model tests their own suite name over both engines.
class FlashModelTest : public FlashSiteTest {};

TEST_P(FlashModelTest, ReadFlashConfigLoadsTheSettingsRow) {
  // As the checks read them, the arguments land as UseDownload 9, RepeatDeal 1, isProgress 2,
  // AllowDownExt "swf|mp3", MaxDownSize 300 and setInterval 2500. Prefix and suffix read "0".
  site.setFlashConfig(9, 1, 2, "swf|mp3", 300, 2500);
  site.flashRequest("", [](flash::FlashCollection& fc) {
    EXPECT_EQ(fc.UseDownload, 9);
    EXPECT_EQ(fc.RepeatDeal, 1);
    EXPECT_EQ(fc.isProgress, 2);
    EXPECT_EQ(fc.setInterval, 2500);
    EXPECT_EQ(fc.MaxDownSize, 300);
    EXPECT_EQ(fc.AllowDownExt, "swf|mp3");
    EXPECT_EQ(fc.FilePrefix, "0");
    EXPECT_EQ(fc.FileSuffix, "0");
  });
  // With the settings cached, nothing reopens the connections the load closed the flag of.
  site.flashRequest("", [](flash::FlashCollection&) { EXPECT_FALSE(host::connectionOpen()); });
}

// Each media column the spec sets is read back by ReadFlashItem. ClassID is not set in the spec
// and reads 14, and RetuneClass stays empty.
TEST_P(FlashModelTest, ReadFlashItemCopiesTheMediaColumns) {
  FlashSpec s;
  s.remoteListUrl = "http://example.com/list.html";
  s.showmode = 3;
  s.saveFilePath = "UploadFile/swf/";
  s.autoRename = 1;
  s.downpage = 1;
  s.pathForm = 9;
  s.allHits = 999;
  s.strReplace = "a$$$b";
  const int32_t id = site.addFlashItem(s);
  site.flashRequest("", [&](flash::FlashCollection& fc) {
    fc.ReadFlashItem(Variant(id));
    EXPECT_EQ(fc.ClassID, 14);
    EXPECT_EQ(fc.showmode, 3);
    EXPECT_EQ(fc.SaveFilePath, "UploadFile/swf/");
    EXPECT_EQ(fc.AutoRename, 1);
    EXPECT_EQ(fc.downpage, 1);
    EXPECT_EQ(fc.PathForm, 9);
    EXPECT_EQ(fc.AllHits, 999);
    EXPECT_EQ(fc.RemoteListUrl, s.remoteListUrl);
    EXPECT_EQ(fc.FindInfoCode, s.findInfoCode);
    EXPECT_EQ(fc.strReplace, "a$$$b");
    EXPECT_EQ(fc.RetuneClass, "");
  });
}

// Stars 1 to 5 are kept as stored. For 0, 6 and 9 only the range 1 to 5 is checked, since the
// value is drawn at random.
TEST_P(FlashModelTest, AStarOutsideOneToFiveIsDrawnAtRandom) {
  for (int star : {0, 1, 5, 6, 9}) {
    FlashSpec s;
    s.star = star;
    const int32_t id = site.addFlashItem(s);
    site.flashRequest("", [&](flash::FlashCollection& fc) {
      fc.ReadFlashItem(Variant(id));
      if (star >= 1 && star <= 5) {
        EXPECT_EQ(fc.star, star);
      } else {
        EXPECT_GE(fc.star, 1) << star;
        EXPECT_LE(fc.star, 5) << star;
      }
    });
  }
}

// ReadFlashItem serves the cached row. After the UPDATE it still reads showmode 1, and only after
// ReloadFlashItem does the next read see 4.
TEST_P(FlashModelTest, ReloadFlashItemRefreshesTheCachedRow) {
  const int32_t id = site.addFlashItem(FlashSpec{});
  site.flashRequest("", [&](flash::FlashCollection& fc) { fc.ReadFlashItem(Variant(id)); });
  site.collection->Execute("UPDATE QX_FlashItem SET showmode=4 WHERE ItemID=" + std::to_string(id));
  site.flashRequest("", [&](flash::FlashCollection& fc) {
    fc.ReadFlashItem(Variant(id));
    EXPECT_EQ(fc.showmode, 1);  // the cached copy
    fc.ReloadFlashItem(Variant(id));
    fc.ReadFlashItem(Variant(id));
    EXPECT_EQ(fc.showmode, 4);
  });
}

// Each found class also sets classFolder: class 12 gives donghua/ and class 14 gives youxi/. The
// last pair gives 0, and its folder is not checked.
TEST_P(FlashModelTest, GetClassIDGivesTheClassAndItsFolder) {
  site.flashRequest("", [](flash::FlashCollection& fc) {
    EXPECT_EQ(fc.GetClassID(5, "动画短片", "搞笑动画"), 12);
    EXPECT_EQ(fc.classFolder(), "donghua/");
    EXPECT_EQ(fc.GetClassID(5, "", "小游戏"), 14);
    EXPECT_EQ(fc.classFolder(), "youxi/");
    EXPECT_EQ(fc.GetClassID(5, "动画素材站", ""), 0);
  });
}

INSTANTIATE_TEST_SUITE_P(Engines, FlashModelTest, bothEngines(), engineName);

// The object is reached only through its automation name. The lets succeed, and 40000 fails with
// err::Overflow. Reading either property throws. The methods still answer by name:
// ShowFlashMode(7) checks no option, and ReadComeFrom(null) gives empty text.
TEST(FlashCollectionMembersTest, PropertiesAreWriteOnlyAndPageListNumIsSixteenBits) {
  // Thread state is reset around the test so what it registers does not carry into other tests.
  host::resetThreadState();
  flash::registerFlashCollection();
  auto obj = CreateObject("Tolvamer.FlashCollection");
  obj->let("PageListNum", Variant(int32_t{500}));
  obj->let("ProsColor", Variant(std::string("#000000")));
  obj->let("Space", Variant(int32_t{5}));
  try {
    obj->let("PageListNum", Variant(int32_t{40000}));
    FAIL() << "40000 fits no 16-bit number";
  } catch (const AutomationError& e) {
    EXPECT_EQ(e.number, err::Overflow);
  }
  EXPECT_THROW(obj->get("ProsColor"), AutomationError);
  EXPECT_THROW(obj->get("PageListNum"), AutomationError);
  EXPECT_EQ(toTextOrEmpty(obj->call("ShowFlashMode", {Variant(int32_t{7})})).find("checked"), std::string::npos);
  EXPECT_EQ(toTextOrEmpty(obj->call("ReadComeFrom", {Variant::null()})), "");
  host::resetThreadState();
}

// A FlashCollection built directly, with no request, must hold these defaults.
TEST(FlashCollectionMembersTest, DefaultsOfANewObject) {
  host::resetThreadState();
  flash::FlashCollection fc;
  EXPECT_EQ(fc.PageListNum, 30);
  EXPECT_EQ(fc.ScriptFileName, "Admin_FlashGather.asp");
  EXPECT_EQ(fc.ModuleName, "动画");
  EXPECT_EQ(fc.ChannelPath, "/flash/");
  EXPECT_EQ(fc.ProsBorder, "#384780");
  EXPECT_EQ(fc.ProsColor, "#0650D2");
  EXPECT_EQ(fc.ProsBack, "#FFFFFF");
  EXPECT_EQ(fc.SpeedColor, "red");
  EXPECT_EQ(fc.Space, 3);
}

}  // namespace
}  // namespace tv::test
