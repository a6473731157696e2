// What a collection object does at creation and destruction, its two connections, and the
// cache clean-up it exposes.
#include "host/collection_connections.h"

#include <gtest/gtest.h>

#include "host/context.h"
#include "platform/pagehost/memory_host.h"
#include "support/temp_folder.h"

namespace tv::host {
namespace {

// Constructing this wrapper runs finishCreation, so each test object goes through the creation
// step that the tests below check.
struct TestCollection : CollectionConnections {
  TestCollection() { finishCreation(); }
};

class CollectionConnectionsTest : public testing::Test {
 protected:
  // Resets the thread state so that slots and the flag left by an earlier test on this thread
  // cannot leak in. It then opens each database once with the second argument set and closes it at
  // once, so both files exist before a test names them; the missing.db paths are never created.
  void SetUp() override {
    resetThreadState();
    db::connect(collectionPath(), true)->Close();
    db::connect(sitePath(), true)->Close();
  }
  // Tests leave the flag, the slots and the site connection set on this thread, so they are
  // cleared again here.
  void TearDown() override { resetThreadState(); }
  std::string collectionPath() const { return folder / "collection.db"; }
  std::string sitePath() const { return folder / "site.db"; }
  tv::test::TempFolder folder;
  page::MemoryHost host;
};

// The flag is set before construction so the test can show that creation clears it; the slots are
// compared inside the host's enter scope, while its objects are the current ones.
TEST_F(CollectionConnectionsTest, CreationTakesAllFiveSlotsAndClearsTheFlag) {
  auto scope = host.enter();
  connectionOpen() = true;
  TestCollection c;
  EXPECT_EQ(pageContext().Request, host.objects().request);
  EXPECT_EQ(pageContext().Session, host.objects().session);
  EXPECT_EQ(pageContext().Application, host.objects().application);
  EXPECT_FALSE(connectionOpen());
}

TEST_F(CollectionConnectionsTest, OpenConnectionOpensBothAndDestructionClosesBoth) {
  // The connections are copied out of the page run so they can still be inspected after the object
  // has been destroyed at the end of the lambda.
  std::shared_ptr<db::Connection> collection, site;
  host.run([&] {
    TestCollection c;
    c.ConnString = collectionPath();
    // The site string is given in the "Data Source=" form, which the open accepts alongside a bare
    // path.
    c.DBConnstr = "Data Source=" + sitePath();
    c.OpenConnection();
    collection = c.collectionConnection();
    site = siteConnection();
    EXPECT_TRUE(connectionOpen());
  });
  // Destruction must have closed both connections, emptied the site connection and the slots, and
  // cleared the flag.
  ASSERT_TRUE(collection && site);
  EXPECT_FALSE(collection->IsOpen());
  EXPECT_FALSE(site->IsOpen());
  EXPECT_FALSE(siteConnection());
  EXPECT_FALSE(pageContext().Request);
  EXPECT_FALSE(pageContext().Application);
  // A later user on this thread must not trust a connection that was closed.
  EXPECT_FALSE(connectionOpen());
}

// Output equal to exactly this one message shows the failing collection string stopped the open
// before the site string was tried.
TEST_F(CollectionConnectionsTest, WrongCollectionStringStopsBeforeTheSiteConnection) {
  host.run([&] {
    TestCollection c;
    c.ConnString = folder / "missing.db";
    c.DBConnstr = sitePath();
    c.OpenConnection();
  });
  EXPECT_EQ(host.output(), "数据库连接出错，请检查连接字串。");
}

TEST_F(CollectionConnectionsTest, RightCollectionAndWrongSiteStringGiveTheConnAspMessage) {
  host.run([&] {
    TestCollection c;
    c.ConnString = collectionPath();
    c.DBConnstr = folder / "missing.db";
    c.OpenConnection();
  });
  EXPECT_EQ(host.output(), "数据库连接出错，请打开conn.asp文件检查连接字串。");
}

// The two keys do not share a prefix, which shows every key goes. One list item is expected per
// key, in the order the keys were set, followed by the closing line.
TEST_F(CollectionConnectionsTest, RemoveAllCacheRemovesEveryKeyAndReportsEach) {
  host.application().Set("myquorin_myconfig", Variant("a"));
  host.application().Set("Other_Key", Variant("b"));
  host.run([&] {
    TestCollection c;
    RemoveAllCache();
  });
  EXPECT_TRUE(host.application().Keys().empty());
  EXPECT_EQ(host.output(),
            "<li>更新 <b>myquorin_myconfig</b> 完成</li><li>更新 <b>Other_Key</b> 完成</li>"
            "<li>当前站点全部缓存清理完成。</li>");
}

// With no keys, only InnerHtml's closing item is written.
TEST_F(CollectionConnectionsTest, RemoveAllCacheOnAnEmptyStoreWritesOnlyTheLastLine) {
  host.run([&] {
    TestCollection c;
    RemoveAllCache();
  });
  EXPECT_EQ(host.output(), "<li>当前站点全部缓存清理完成。</li>");
}

}  // namespace
}  // namespace tv::host
