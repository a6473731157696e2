// VBProcess cache, site configuration and query helper.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "host/context.h"
#include "platform/automation/convert.h"
#include "platform/db/db.h"
#include "platform/pagehost/memory_host.h"
#include "support/temp_folder.h"
#include "toolkit/vbprocess.h"

namespace tv::toolkit {
namespace {

// The fixed page clock every test starts from; entries written here age from kT0.
const Date kT0 = makeDate(2025, 1, 10, 12, 0, 0);

// Each test gets a fresh thread state, the clock at kT0 and a page scope over the memory host's
// objects. TearDown ends the scope before the second reset, the reverse of SetUp.
class CacheTest : public testing::Test {
 protected:
  void SetUp() override {
    host::resetThreadState();
    host.setClock(kT0);
    scope = std::make_unique<page::PageScope>(host.objects());
  }
  void TearDown() override {
    scope.reset();
    host::resetThreadState();
  }
  // A site database with the shipped schema; with demo data unless told otherwise.
  std::string siteDatabase(bool demo = true) {
    // The database file lives in the test's temporary folder; the returned Data Source= string is
    // the form Connectstr takes in these tests.
    std::string path = folder / "site.db";
    auto c = db::connect(path, true);
    db::runScript(*c, readSql("site.sql"));
    if (demo) db::runScript(*c, readSql("demo.sql"));
    return "Data Source=" + path;
  }
  static std::string readSql(const std::string& name) {
    std::ifstream in(std::string(TV_SOURCE_DIR) + "/sql/sqlite/" + name);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Runs f as a page and reports whether it ended there.
  bool runEnds(const std::function<void()>& f) {
    // Only page::PageEnd counts as ending the page; any other exception passes through to the
    // test.
    try {
      f();
    } catch (const page::PageEnd&) {
      return true;
    }
    return false;
  }

  page::MemoryHost host;
  std::unique_ptr<page::PageScope> scope;
  tv::test::TempFolder folder;
};

// Twenty days are 20 × 86,400 = 1,728,000 seconds. At 1,727,999 the entry still counts; at
// 1,728,000 it is reported empty. A new VBProcess reads each time, so nothing is held over in the
// object.
TEST_F(CacheTest, EntryExpiresAtExactlyTwentyDays) {
  VBProcess vb;
  vb.Name(Variant("edge"));
  vb.SetValue(Variant("v"));
  for (auto [seconds, empty] : {std::pair{1727999, false}, std::pair{1728000, true}}) {
    host.setClock(addSeconds(kT0, seconds));
    VBProcess later;
    later.Name(Variant("edge"));
    EXPECT_EQ(later.ObjIsEmpty(), empty) << seconds;
    EXPECT_EQ(later.Value(), Variant("v")) << "an old entry is only reported empty, never removed";
  }
}

// A key is the cache name, an underscore and the lowercased entry name. MyConfig under myquorin is
// stored as myquorin_myconfig, and after CachesName("site2"), X becomes site2_x.
TEST_F(CacheTest, EntryNamesIgnoreLetterCaseAndKeysCarryThePrefix) {
  VBProcess vb;
  vb.Name(Variant("MyConfig"));
  vb.SetValue(Variant(int32_t{7}));
  EXPECT_EQ(host.application().Keys(), std::vector<std::string>{"myquorin_myconfig"});
  vb.Name(Variant("myconfig"));
  EXPECT_FALSE(vb.ObjIsEmpty());
  EXPECT_EQ(vb.Value(), Variant(int32_t{7}));
  // DelCahe uses the name unchanged; the store's keys ignore case, so it is the same entry.
  vb.DelCahe(Variant("MyConfig"));
  EXPECT_TRUE(host.application().Keys().empty());

  vb.CachesName("site2");
  vb.Name(Variant("X"));
  vb.SetValue(Variant("y"));
  EXPECT_EQ(host.application().Keys(), std::vector<std::string>{"site2_x"});
}

// Reading or writing Value before any Name raises the same error; the loop tries both, and the
// by-name get is checked as well.
TEST_F(CacheTest, ValueBeforeAnyNameRaisesTheCacheError) {
  VBProcess vb;
  for (bool write : {false, true}) {
    try {
      if (write)
        vb.SetValue(Variant(1.0));
      else
        vb.Value();
      FAIL() << "no error";
    } catch (const AutomationError& e) {
      EXPECT_EQ(e.number, static_cast<int32_t>(0x80040001u));
      EXPECT_EQ(e.source, "QuorinCacheServer");
      EXPECT_EQ(e.description, " please change the CacheName.");
    }
  }
  EXPECT_THROW(vb.get("Value"), AutomationError);
  // After a Name that finds nothing, Value is empty and raises nothing.
  vb.Name(Variant("absent"));
  EXPECT_TRUE(vb.Value().isEmpty());
  EXPECT_TRUE(vb.ObjIsEmpty());
}

// The writing VBProcess is destroyed and its page objects taken, so the array read back comes from
// the application store, under a differently cased name.
TEST_F(CacheTest, EntryKeepsATwoDimensionalArray) {
  auto rows = SafeArray::matrix(2, 1);
  rows->at(0, 0) = Variant(int32_t{1});
  rows->at(1, 0) = Variant("站点");
  {
    VBProcess vb;
    vb.Name(Variant("Table"));
    vb.SetValue(Variant(rows));
  }
  host::takePageObjects(host::kAllSlots);
  VBProcess vb;
  vb.Name(Variant("table"));
  Variant v = vb.Value();
  ASSERT_TRUE(v.isArray());
  EXPECT_EQ(v.asArray()->dims(), 2);
  EXPECT_EQ(v.asArray()->at(1, 0), Variant("站点"));
}

// Both keys are planted straight into the application store; neither a plain string nor an array
// lacking a date stamp is taken as a live entry.
TEST_F(CacheTest, AnythingButAStampedEntryCountsAsEmpty) {
  host.application().Set("myquorin_junk", Variant("not an entry"));
  host.application().Set("myquorin_nodate",
                         Variant(SafeArray::vector({Variant("v"), Variant("yesterday"), Variant()})));
  VBProcess vb;
  for (const char* name : {"junk", "nodate"}) {
    vb.Name(Variant(name));
    EXPECT_TRUE(vb.ObjIsEmpty()) << name;
  }
}

// Session is cleared first to show that construction does not fill it. After destruction, Request,
// Response, Server and Application are all empty.
TEST_F(CacheTest, CreationTakesFourSlotsAndDestructionEmptiesThem) {
  host::pageContext().Session.reset();
  {
    VBProcess vb;
    EXPECT_TRUE(host::pageContext().Request);
    EXPECT_TRUE(host::pageContext().Application);
    EXPECT_FALSE(host::pageContext().Session);
    EXPECT_EQ(vb.get("Version"), Variant("1.1.1282"));
    EXPECT_EQ(vb.get("CacheName"), Variant("myquorin"));
  }
  EXPECT_FALSE(host::pageContext().Request);
  EXPECT_FALSE(host::pageContext().Response);
  EXPECT_FALSE(host::pageContext().Server);
  EXPECT_FALSE(host::pageContext().Application);
}

// The second VBProcess has no Connectstr, yet it gets the old SiteName: on the same day,
// ReadConfig uses the cached row instead of querying.
TEST_F(CacheTest, ReadConfigTakesPositions1_30_39AndCachesTheRow) {
  VBProcess vb;
  vb.Connectstr = siteDatabase();
  vb.ReadConfig();
  EXPECT_EQ(vb.SiteName, "Tolvamer 演示站");
  EXPECT_EQ(vb.FSO_ScriptName, "Scripting.FileSystemObject");
  EXPECT_EQ(vb.PreviewSetting, "1|1|200|150");
  ASSERT_TRUE(vb.CacheData.isArray());
  EXPECT_EQ(vb.CacheData.asArray()->at(0, 0), Variant(int32_t{1}));

  // The same day: a change in the database is not seen, the cached row is used.
  host::siteConnection()->Execute("UPDATE QX_Config SET SiteName='changed'");
  VBProcess same;
  same.ReadConfig();
  EXPECT_EQ(same.SiteName, "Tolvamer 演示站");
}

// A day later, each ReadConfig queries again because Dated still holds kT0's date and is not
// rewritten, so both later updates are seen.
TEST_F(CacheTest, OnALaterDayEveryReadConfigReloadsUntilDatedExpires) {
  VBProcess vb;
  vb.Connectstr = siteDatabase();
  vb.ReadConfig();
  host.setClock(addDays(kT0, 1));
  host::siteConnection()->Execute("UPDATE QX_Config SET SiteName='day two'");
  vb.ReadConfig();
  EXPECT_EQ(vb.SiteName, "day two");
  host::siteConnection()->Execute("UPDATE QX_Config SET SiteName='again'");
  vb.ReadConfig();
  EXPECT_EQ(vb.SiteName, "again");
  vb.Name(Variant("Dated"));
  EXPECT_EQ(vb.Value(), Variant(dateOnly(kT0))) << "Dated is not rewritten while it lives";
}

// Without the demo data the configuration table is empty, so CacheData stays empty and SiteName
// keeps the value set before the call.
TEST_F(CacheTest, EmptyConfigurationTableLeavesEverythingAsItWas) {
  VBProcess vb;
  vb.Connectstr = siteDatabase(false);
  vb.SiteName = "before";
  vb.ReadConfig();
  EXPECT_TRUE(vb.CacheData.isEmpty());
  EXPECT_EQ(vb.SiteName, "before");
}

// Connectstr and Execute are reached by name. The TOP and bracketed-table query runs against the
// SQLite file, Fields matches the column whatever its case, and the site connection stays open.
TEST_F(CacheTest, ExecuteReturnsARecordsetCallableByName) {
  VBProcess vb;
  vb.let("Connectstr", Variant(siteDatabase()));
  Variant rs = vb.call("Execute", {Variant("SELECT TOP 1 ClassName FROM [QX_Classify] WHERE ChannelID=1 ORDER BY ClassID")});
  ASSERT_TRUE(rs.isObject());
  EXPECT_EQ(rs.asObject()->get("EOF"), Variant(false));
  EXPECT_EQ(rs.asObject()->call("Fields", {Variant("classname")}), Variant("国内新闻"));
  EXPECT_TRUE(host::connectionOpen());
}

// The site connection is captured after a good query so the test can see the failing query close
// it; in the page output, the query's < appears as &lt;.
TEST_F(CacheTest, FailingQueryWritesTheErrorPageAndDropsTheSiteConnection) {
  VBProcess vb;
  vb.Connectstr = siteDatabase();
  vb.Execute("SELECT 1");
  auto site = host::siteConnection();
  EXPECT_TRUE(runEnds([&] { vb.Execute("SELECT * FROM QX_Nothing WHERE a<1"); }));
  EXPECT_EQ(host.output(),
            "查询数据的时候发现错误，请检查您的查询代码是否正确。错误代码如下：<br /><font color=\"red\">"
            "SELECT * FROM QX_Nothing WHERE a&lt;1</font>");
  EXPECT_FALSE(host::siteConnection());
  EXPECT_FALSE(site->IsOpen());
}

// The Connectstr names a file that does not exist; the page ends with only the connection message
// as its output.
TEST_F(CacheTest, WrongConnectstrEndsThePageWithTheConnAspMessage) {
  VBProcess vb;
  vb.Connectstr = folder / "missing.db";
  EXPECT_TRUE(runEnds([&] { vb.Execute("SELECT 1"); }));
  EXPECT_EQ(host.output(), "数据库连接出错，请打开conn.asp文件检查连接字串。");
}

// Closing the connection object leaves the open flag set, and the next Execute still returns rows,
// so the connection was opened again.
TEST_F(CacheTest, ClosedSiteConnectionBehindASetFlagIsReopened) {
  VBProcess vb;
  vb.Connectstr = siteDatabase();
  vb.Execute("SELECT 1");
  host::siteConnection()->Close();
  ASSERT_TRUE(host::connectionOpen());
  EXPECT_FALSE(vb.Execute("SELECT count(*) FROM QX_Config")->Eof());
}

}  // namespace
}  // namespace tv::toolkit
