// Opening the two connections: the two messages that end the page, and the flag.
#include "host/connections.h"

#include <gtest/gtest.h>

#include "host/context.h"
#include "platform/pagehost/memory_host.h"
#include "support/temp_folder.h"

namespace tv::host {
namespace {

// SetUp creates site.db so that goodPath names an existing database; every other path in these
// tests is never created.
class ConnectionsTest : public testing::Test {
 protected:
  void SetUp() override {
    resetThreadState();
    db::connect(goodPath(), true)->Close();
  }
  void TearDown() override { resetThreadState(); }
  std::string goodPath() const { return folder / "site.db"; }
  // All slots are taken inside the page run because the open routines write their messages and end
  // the page through the page objects.
  void runPage(const std::function<void()>& f) {
    host.run([&] {
      takePageObjects(kAllSlots);
      f();
    });
  }
  tv::test::TempFolder folder;
  page::MemoryHost host;
};

// after stays false because the failed open ends the page and control never returns to the lambda.
TEST_F(ConnectionsTest, WrongCollectionStringEndsThePageWithItsMessage) {
  bool after = false;
  runPage([&] {
    openCollectionConnection(folder / "missing.db");
    after = true;
  });
  EXPECT_FALSE(after);
  EXPECT_TRUE(host.ended());
  EXPECT_EQ(host.output(), "数据库连接出错，请检查连接字串。");
}

TEST_F(ConnectionsTest, WrongSiteStringEndsThePageWithTheConnAspMessage) {
  // A connection is put in the slot first to show that a failed open leaves the slot empty and the
  // flag false, not the earlier connection.
  siteConnection() = db::connect(goodPath());
  runPage([&] { OpenSiteConnection("Data Source=" + folder / "nosuch.db"); });
  EXPECT_TRUE(host.ended());
  EXPECT_EQ(host.output(), "数据库连接出错，请打开conn.asp文件检查连接字串。");
  EXPECT_FALSE(siteConnection());
  EXPECT_FALSE(connectionOpen());
}

// The "sqlite:" form opens. The earlier connection must be replaced and closed, the flag set, and
// nothing written.
TEST_F(ConnectionsTest, SiteConnectionReplacesTheEarlierOneAndSetsTheFlag) {
  auto earlier = db::connect(goodPath());
  siteConnection() = earlier;
  runPage([&] { OpenSiteConnection("sqlite:" + goodPath()); });
  EXPECT_FALSE(host.ended());
  EXPECT_EQ(host.output(), "");
  EXPECT_TRUE(connectionOpen());
  ASSERT_TRUE(siteConnection());
  EXPECT_NE(siteConnection(), earlier);
  EXPECT_FALSE(earlier->IsOpen());
}

}  // namespace
}  // namespace tv::host
