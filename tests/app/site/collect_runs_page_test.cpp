// The run history page: the list with its filters, one run's messages, refusals of bad
// numbers, escaping of what remote pages and names put into the records; and the page as the
// web host serves it behind sign-in.
#include "app/site/collect_runs_page.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "app/classes.h"
#include "app/site/site_folder.h"
#include "platform/db/db.h"
#include "platform/http/http.h"
#include "platform/pagehost/memory_host.h"
#include "platform/web/accounts.h"
#include "platform/web/config.h"
#include "platform/web/server.h"
#include "support/temp_folder.h"

namespace tv::app {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Each test gets a new site with three runs written straight into QX_CollectRun; they take RunIDs
// 1, 2 and 3 in insertion order.
class CollectRunsPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    createSiteFolder(dir, "admin", "runs-test-password");
    config = web::loadConfig(dir);
    collection = db::connect(config.collectionDb);
    addRun("news", 3, "新闻<b>项目</b>", "finished", "");
    // Run 2's messages hold two lines, one of them markup. The page must split them into separate
    // items and escape the markup.
    addRun("news", 4, "另一个", "failed", "获取远程信息出错！\n<script>alert(1)</script>");
    addRun("soft", 3, "软件项目", "stopped", "");
  }
  void TearDown() override { collection->Close(); }

  void addRun(const std::string& kind, int item, const std::string& name, const std::string& outcome,
              const std::string& messages) {
    collection->ExecuteParams(
        "INSERT INTO QX_CollectRun (Kind,ItemID,ItemName,StartedBy,Via,StartTime,EndTime,Lines,Handled,Stored,Outcome,"
        "Messages) VALUES (?,?,?,'admin','browser','2026-12-01 08:00:00','2026-12-01 08:05:00',5,5,4,?,?)",
        {Variant(kind), Variant(int32_t(item)), Variant(name), Variant(outcome), Variant(messages)});
  }

  // Starts a fresh request with the given query and renders the page into the memory host. The
  // caller reads the status from host afterwards.
  std::string get(const std::string& query) {
    host.newRequest();
    host.setQuery(query);
    host.run([&] {
      CollectRunsPage p;
      p.ConnString = config.collectionDb;
      p.ShowPage();
    });
    return host.output();
  }

  test::TempFolder tmp;
  std::string dir = tmp / "site";
  web::SiteConfig config;
  std::shared_ptr<db::Connection> collection;
  page::MemoryHost host;
};

TEST_F(CollectRunsPageTest, ListsTheRunsNewestFirstWithTheirOutcome) {
  const std::string page = get("");
  EXPECT_EQ(host.status(), 200);
  // Newest first means run 3, then 2, then 1 in the page text; each row carries its run number and
  // outcome as attributes.
  const size_t stopped = page.find("data-run=\"3\" data-outcome=\"stopped\"");
  const size_t failed = page.find("data-run=\"2\" data-outcome=\"failed\"");
  const size_t finished = page.find("data-run=\"1\" data-outcome=\"finished\"");
  ASSERT_NE(finished, std::string::npos);
  EXPECT_LT(stopped, failed);
  EXPECT_LT(failed, finished);
  EXPECT_THAT(page, HasSubstr("新闻&lt;b&gt;项目&lt;/b&gt;"));
  // The failed run links to its own RunID, and the message count of 2 comes from the two lines of
  // its Messages text.
  EXPECT_THAT(page, HasSubstr("<a href=\"Admin_CollectRuns.asp?RunID=2\">失败（2 条信息）</a>"));
  EXPECT_THAT(page, HasSubstr("5/5"));

  // One kind's item.
  const std::string one = get("kind=news&ItemID=3");
  EXPECT_THAT(one, HasSubstr("data-run=\"1\""));
  EXPECT_THAT(one, Not(HasSubstr("data-run=\"2\"")));
  EXPECT_THAT(one, Not(HasSubstr("data-run=\"3\"")));
}

TEST_F(CollectRunsPageTest, ARunShowsItsMessagesEscaped) {
  const std::string page = get("RunID=2");
  EXPECT_EQ(host.status(), 200);
  // Each line of Messages becomes its own list item, with the script markup escaped, so no raw
  // script tag reaches the page.
  EXPECT_THAT(page, HasSubstr("<li>获取远程信息出错！</li><li>&lt;script&gt;alert(1)&lt;/script&gt;</li>"));
  EXPECT_THAT(page, Not(HasSubstr("<script>")));
  EXPECT_THAT(page, HasSubstr("失败"));
}

// What a later run saved shows with it: the known links, the list pages that had not changed
// and the line an unfinished run was gone on with from.
TEST_F(CollectRunsPageTest, ARunShowsWhatItDidNotAskForAndWhereItWentOnFrom) {
  // Sets the later counters on run 1 directly, as if a resumed run had saved them.
  collection->Execute("UPDATE QX_CollectRun SET Skipped=3,Known=3,NotModified=2,ResumedFrom=4 WHERE RunID=1");
  const std::string page = get("RunID=1");
  EXPECT_THAT(page, HasSubstr("跳过 3（其中已知链接 3，未请求远程页面）"));
  EXPECT_THAT(page, HasSubstr("未变化（304）2 个"));
  EXPECT_THAT(page, HasSubstr("从第 4 个页面开始"));
  EXPECT_THAT(get(""), HasSubstr("5/5（自第 4 个）"));
  // Run 2 has no ResumedFrom, so its page lacks the continuation text.
  EXPECT_THAT(get("RunID=2"), Not(HasSubstr("继续采集")));
}

TEST_F(CollectRunsPageTest, BadRequestsAreRefused) {
  struct Case {
    const char* name;
    const char* query;
    int status;
    const char* message;
  } cases[] = {
      {"run not a number", "RunID=1%20OR%201=1", 400, "运行记录编号须是正整数。"},
      {"no such run", "RunID=999", 404, "没有这条运行记录。"},
      {"unknown kind", "kind=news'--", 400, "没有这种采集类型。"},
      {"item not a number", "ItemID=-1", 400, "采集项目编号须是正整数。"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THAT(get(c.query), HasSubstr(c.message));
    EXPECT_EQ(host.status(), c.status);
  }
}

TEST(CollectRunsPageServed, TheWebHostServesItBehindSignInAndTheIndexLinksIt) {
  registerAllClasses();
  test::TempFolder tmp;
  const std::string dir = tmp / "site";
  createSiteFolder(dir, "admin", "runs-test-password");
  web::SiteConfig config = web::loadConfig(dir);
  // Port 0 lets the host pick a free port, which host.port() reports after start.
  config.listenPort = 0;
  std::ifstream index(config.siteRoot + "/admin/index.html");
  std::stringstream indexText;
  indexText << index.rdbuf();
  EXPECT_THAT(indexText.str(), HasSubstr("<a href=\"Admin_CollectRuns.asp\">"));

  web::WebHost host(config, std::make_shared<page::ApplicationStore>());
  host.start();
  const std::string url = "http://127.0.0.1:" + std::to_string(host.port()) + "/admin/Admin_CollectRuns.asp";
  // Without a session cookie the host answers with the sign-in form instead of the run list.
  http::Response anonymous = http::send({"GET", url, {}});
  EXPECT_THAT(anonymous.body, Not(HasSubstr("id=\"runs\"")));
  EXPECT_THAT(anonymous.body, HasSubstr("name=\"password\""));

  const std::string id = host.sessions().create("admin");
  // The session gets the account's current password stamp; with its cookie, the request then
  // reaches the page itself.
  host.sessions().find(id)->Set("PasswordStamp", Variant(web::AccountFile::load(config.passwordFile).stamp("admin")));
  http::Response signedIn =
      http::send({"GET", url, {{"Cookie", std::string(web::kSessionCookie) + "=" + id}}});
  EXPECT_EQ(signedIn.status, 200);
  // The served site has just been created, so its collection database has no runs and the page
  // says so.
  EXPECT_THAT(signedIn.body, HasSubstr("还没有运行记录。"));
  host.stop();
}

}  // namespace
}  // namespace tv::app
