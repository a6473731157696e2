// The download-server page: the list of a channel, adding servers and mirrors, editing,
// deleting, and the refusals (bad input, GET or cross-site changes, servers in use), through
// the in-memory host on a new site's database; and the page as the web host serves it.
#include "app/site/down_server_page.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "app/classes.h"
#include "app/site/site_folder.h"
#include "platform/automation/convert.h"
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
using Fields = std::vector<std::pair<std::string, std::string>>;

class DownServerPageTest : public ::testing::Test {
 protected:
  // The folder has to exist before loadConfig reads it, and the connection opens config.siteDb,
  // the same database the page is given in run, so counts and columns read what the page wrote.
  void SetUp() override {
    createSiteFolder(dir, "admin", "demo-test-password");
    config = web::loadConfig(dir);
    site = db::connect(config.siteDb);
  }
  // TearDown runs before the members are destroyed, so the connection is closed while the
  // temporary folder holding the database still exists.
  void TearDown() override { site->Close(); }

  // One request: GET with query, or POST with form fields (and the browser's same-site headers).
  std::string get(const std::string& query) {
    host.newRequest();
    host.setQuery(query);
    return run();
  }
  // These defaults make a POST look like a form sent from this origin. Passing headers replaces
  // both defaults, so each cross-site case sends only the header under test.
  std::string post(const Fields& form, const Fields& headers = {{"HTTP_ORIGIN", "http://127.0.0.1:8080"},
                                                                 {"HTTP_SEC_FETCH_SITE", "same-origin"}}) {
    host.newRequest();
    host.setForm("");
    for (const auto& [k, v] : form) host.setFormValue(k, v);
    for (const auto& [k, v] : headers) host.setServerVariable(k, v);
    return run();
  }
  std::string run() {
    host.setServerVariable("HTTP_HOST", "127.0.0.1:8080");
    host.run([&] {
      // A new page object per request, pointed at the site database; the page object is not reused
      // between calls.
      DownServerPage p;
      p.DBConnstr = config.siteDb;
      p.ShowPage();
    });
    return host.output();
  }

  // The condition is pasted into the SQL as written, so callers pass literal conditions such as
  // "downid=3".
  int64_t count(const std::string& where) {
    return toLong(site->Execute("SELECT COUNT(*) FROM QX_DownServer WHERE " + where)->Field(0));
  }
  // Values come back as text, so numbers are compared as strings such as "0" or "1".
  std::string column(const std::string& column, int downid) {
    return toTextOrEmpty(
        site->Execute("SELECT " + column + " FROM QX_DownServer WHERE downid=" + std::to_string(downid))->Field(0));
  }

  test::TempFolder tmp;
  std::string dir = tmp / "site";
  web::SiteConfig config;
  std::shared_ptr<db::Connection> site;
  page::MemoryHost host;
};

TEST_F(DownServerPageTest, ListsTheChannelsServersWithTheirMirrors) {
  const std::string page = get("ChannelID=2");
  EXPECT_EQ(host.status(), 200);
  // The demo data: server 1 with its mirror 2, then server 3.
  const size_t one = page.find("data-downid=\"1\""), two = page.find("data-downid=\"2\""),
               three = page.find("data-downid=\"3\"");
  ASSERT_NE(one, std::string::npos);
  // Order, not only presence: mirror 2 must sit between server 1 and server 3, so a mirror is
  // listed under its own server.
  EXPECT_LT(one, two);
  EXPECT_LT(two, three);
  EXPECT_THAT(page, HasSubstr("本地下载"));
  EXPECT_THAT(page, HasSubstr("└ 电信下载"));
  // The ampersand is escaped because the link sits inside an HTML attribute.
  EXPECT_THAT(page, HasSubstr("admin_Servered.asp?action=add&amp;ChannelID=2"));
  EXPECT_THAT(page, HasSubstr("name=\"action\" value=\"del\""));
  // Channel 5 has no servers in the demo data, so the empty-list message is shown.
  EXPECT_THAT(get("ChannelID=5"), HasSubstr("还没有下载服务器。"));
}

TEST_F(DownServerPageTest, AddsEditsAndDeletesServersAndMirrors) {
  // The wizard's link opens the empty form.
  EXPECT_THAT(get("action=add&ChannelID=2"), HasSubstr("name=\"DownloadName\" size=\"30\" maxlength=\"50\" value=\"\""));

  // downid 0 and rootid 0 make a new top-level server. The padded name checks that it is stored
  // trimmed.
  post({{"action", "save"}, {"ChannelID", "2"}, {"downid", "0"}, {"rootid", "0"}, {"DownloadName", " 北方镜像 "},
        {"DownloadPath", "http://north.example.com/soft/"}, {"orders", "5"}});
  EXPECT_EQ(host.redirectedTo(), "admin_Servered.asp?ChannelID=2&done=added");
  // The new row is taken as the highest downid. This relies on numbers growing with each insert.
  const int added = static_cast<int>(toLong(site->Execute("SELECT MAX(downid) FROM QX_DownServer")->Field(0)));
  EXPECT_EQ(column("DownloadName", added), "北方镜像");
  EXPECT_EQ(column("depth", added), "0");
  EXPECT_EQ(column("rootid", added), std::to_string(added));  // a server is its own root
  EXPECT_EQ(column("ChannelID", added), "2");
  EXPECT_THAT(get("ChannelID=2&done=added"), HasSubstr("下载服务器已添加。"));

  // A mirror below it, then the mirror edited; the edit form shows the stored values.
  post({{"action", "save"}, {"ChannelID", "2"}, {"rootid", std::to_string(added)}, {"DownloadName", "北方二号"},
        {"DownloadPath", "/soft/north2/"}});
  // The mirror is expected to get the next number after the server added just before it.
  const int mirror = added + 1;
  EXPECT_EQ(column("depth", mirror), "1");
  EXPECT_EQ(column("rootid", mirror), std::to_string(added));
  // orders was left out of this form, and it is stored as 0.
  EXPECT_EQ(column("orders", mirror), "0");
  EXPECT_THAT(get("action=edit&ChannelID=2&downid=" + std::to_string(mirror)), HasSubstr("value=\"/soft/north2/\""));
  // A name containing < and > is stored exactly as typed (checked below) and escaped only when it
  // is listed.
  post({{"action", "save"}, {"ChannelID", "2"}, {"downid", std::to_string(mirror)}, {"rootid", std::to_string(added)},
        {"DownloadName", "北方 <二号>"}, {"DownloadPath", "ftp://north.example.com/"}, {"orders", "2"}});
  EXPECT_EQ(host.redirectedTo(), "admin_Servered.asp?ChannelID=2&done=saved");
  EXPECT_EQ(column("DownloadName", mirror), "北方 <二号>");
  EXPECT_THAT(get("ChannelID=2"), HasSubstr("北方 &lt;二号&gt;"));

  // Deleting a server takes its mirrors along; the other servers stay.
  post({{"action", "del"}, {"ChannelID", "2"}, {"downid", std::to_string(added)}});
  EXPECT_EQ(host.redirectedTo(), "admin_Servered.asp?ChannelID=2&done=deleted");
  // The deleted server and its mirror were the only rows from added upward. The count of 3 for
  // channel 2 is the demo's three rows, untouched.
  EXPECT_EQ(count("downid>=" + std::to_string(added)), 0);
  EXPECT_EQ(count("ChannelID=2"), 3);
  // A mirror alone.
  post({{"action", "del"}, {"ChannelID", "2"}, {"downid", "2"}});
  // Deleting mirror 2 alone leaves its server 1 in place.
  EXPECT_EQ(count("downid=2"), 0);
  EXPECT_EQ(count("downid=1"), 1);
}

TEST_F(DownServerPageTest, BadInputIsRefusedWithItsReasonAndNothingChanges) {
  struct Case {
    const char* name;
    Fields form;
    int status;
    const char* message;
  } cases[] = {
      {"no name", {{"DownloadName", "  "}, {"DownloadPath", "/soft/x/"}}, 400, "请填写下载服务器名称。"},
      {"name too long", {{"DownloadName", std::string(51, 'a')}, {"DownloadPath", "/soft/x/"}}, 400, "不能超过 50 个字符"},
      {"no address", {{"DownloadName", "甲"}, {"DownloadPath", ""}}, 400, "请填写下载服务器地址。"},
      {"script address", {{"DownloadName", "甲"}, {"DownloadPath", "javascript:alert(1)"}}, 400, "须以 http://"},
      {"another host without scheme", {{"DownloadName", "甲"}, {"DownloadPath", "//evil.example/"}}, 400, "须以 http://"},
      {"quote in address", {{"DownloadName", "甲"}, {"DownloadPath", "/soft/\"x"}}, 400, "不能含有空格、引号"},
      {"sort not a number", {{"DownloadName", "甲"}, {"DownloadPath", "/soft/x/"}, {"orders", "abc"}}, 400, "排序须是"},
      {"mirror of a mirror", {{"DownloadName", "甲"}, {"DownloadPath", "/soft/x/"}, {"rootid", "2"}}, 400, "所属的下载服务器不存在"},
      {"mirror of another channel's server", {{"DownloadName", "甲"}, {"DownloadPath", "/soft/x/"}, {"rootid", "999"}}, 400,
       "所属的下载服务器不存在"},
      {"bad number", {{"DownloadName", "甲"}, {"DownloadPath", "/soft/x/"}, {"downid", "-1"}}, 400, "请求的编号无效"},
      {"unknown row", {{"DownloadName", "甲"}, {"DownloadPath", "/soft/x/"}, {"downid", "999"}}, 404, "没有找到这个下载服务器"},
      {"server with mirrors made a mirror", {{"DownloadName", "甲"}, {"DownloadPath", "/soft/x/"}, {"downid", "1"}, {"rootid", "3"}},
       400, "还有镜像"},
  };
  // The listing before any refusal. Each refused case must leave it byte for byte the same.
  const std::string before = get("ChannelID=2");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fields form = c.form;
    // action and ChannelID go at the front, so each case lists only the fields it varies.
    form.insert(form.begin(), {{"action", "save"}, {"ChannelID", "2"}});
    const std::string page = post(form);
    EXPECT_EQ(host.status(), c.status);
    EXPECT_THAT(page, HasSubstr(c.message));
    EXPECT_EQ(host.redirectedTo(), "");
    EXPECT_EQ(get("ChannelID=2"), before);
  }
  // The form comes back with what was typed.
  post({{"action", "save"}, {"ChannelID", "2"}, {"DownloadName", "甲乙"}, {"DownloadPath", "bad"}});
  EXPECT_THAT(host.output(), HasSubstr("value=\"甲乙\""));
  EXPECT_THAT(get("ChannelID=abc"), HasSubstr("频道编号须是正整数。"));
  EXPECT_THAT(get("action=edit&ChannelID=2&downid=999"), HasSubstr("没有找到这个下载服务器"));
}

TEST_F(DownServerPageTest, ChangesMustBeSameSitePostsAndServersInUseStay) {
  // Server 3 has no mirrors in the demo data, so only the origin checks and its use can stop this
  // delete.
  const Fields del = {{"action", "del"}, {"ChannelID", "2"}, {"downid", "3"}};
  struct Case {
    const char* name;
    Fields headers;
  } crossSite[] = {
      {"another site's form", {{"HTTP_ORIGIN", "http://evil.example"}}},
      {"another port", {{"HTTP_ORIGIN", "http://127.0.0.1:9999"}}},
      {"cross-site fetch", {{"HTTP_SEC_FETCH_SITE", "cross-site"}}},
      {"same-site is not same-origin", {{"HTTP_SEC_FETCH_SITE", "same-site"}}},
      {"another site's referrer", {{"HTTP_REFERER", "http://evil.example/admin_Servered.asp"}}},
      {"a referrer without scheme", {{"HTTP_REFERER", "127.0.0.1:8080/x"}}},
  };
  for (const auto& c : crossSite) {
    SCOPED_TRACE(c.name);
    EXPECT_THAT(post(del, c.headers), HasSubstr("此请求来自其他网站，已拒绝。"));
    EXPECT_EQ(host.status(), 403);
    // The row must survive every refused request, not just return the message.
    EXPECT_EQ(count("downid=3"), 1);
  }
  // A link cannot change anything either.
  EXPECT_THAT(get("action=del&ChannelID=2&downid=3"), HasSubstr("须从本页的表单提交"));
  // A GET that asks for a delete gets 405 and changes nothing, so a plain link cannot remove a
  // server.
  EXPECT_EQ(host.status(), 405);
  EXPECT_EQ(count("downid=3"), 1);

  // A server that stored software uses is kept, with the reason.
  site->Execute("INSERT INTO QX_DownAddress (ChannelID,softid,downid,DownFileName) VALUES (2,7,3,'2026-11/a.zip')");
  EXPECT_THAT(post(del), HasSubstr("下载服务器“网通镜像”还有 1 个软件在使用，不能删除。"));
  EXPECT_EQ(host.status(), 409);
  EXPECT_EQ(count("downid=3"), 1);
  // The browser's own page, with a referrer of this site, passes.
  site->Execute("DELETE FROM QX_DownAddress");
  // The address rows are cleared first. This request has no Origin or Sec-Fetch-Site header, only
  // a referrer from the same host and port, and that is enough to let the delete through.
  post(del, {{"HTTP_REFERER", "http://127.0.0.1:8080/admin/admin_Servered.asp?ChannelID=2"}});
  EXPECT_EQ(count("downid=3"), 0);
}

TEST(DownServerPageServed, TheWebHostServesItBehindSignInAndTheIndexLinksIt) {
  registerAllClasses();
  test::TempFolder tmp;
  const std::string dir = tmp / "site";
  createSiteFolder(dir, "admin", "demo-test-password");
  web::SiteConfig config = web::loadConfig(dir);
  // Port 0 lets the host pick a free port, which is read back through host.port().
  config.listenPort = 0;
  // The admin address must be registered in the configuration's pages before the host can serve
  // it.
  ASSERT_NE(config.findPage("/admin/admin_Servered.asp"), nullptr);
  std::ifstream index(config.siteRoot + "/admin/index.html");
  std::stringstream indexText;
  indexText << index.rdbuf();
  EXPECT_THAT(indexText.str(), HasSubstr("<a href=\"admin_Servered.asp?ChannelID=2\">下载服务器管理</a>"));

  web::WebHost host(config, std::make_shared<page::ApplicationStore>());
  host.start();
  const std::string url = "http://127.0.0.1:" + std::to_string(host.port()) + "/admin/admin_Servered.asp?ChannelID=2";
  http::Response anonymous = http::send({"GET", url, {}});
  // Without a cookie the demo server names must not appear. The response is the sign-in form
  // instead.
  EXPECT_THAT(anonymous.body, Not(HasSubstr("本地下载")));
  EXPECT_THAT(anonymous.body, HasSubstr("name=\"password\""));  // followed to the sign-in page

  // Signed in as the sign-in page does it: a session that remembers the password's stamp.
  const std::string id = host.sessions().create("admin");
  host.sessions().find(id)->Set("PasswordStamp",
                                Variant(web::AccountFile::load(config.passwordFile).stamp("admin")));
  // The session id goes in the cookie named web::kSessionCookie, as a browser would send it back.
  const std::string cookie = std::string(web::kSessionCookie) + "=" + id;
  http::Response signedIn = http::send({"GET", url, {{"Cookie", cookie}}});
  EXPECT_EQ(signedIn.status, 200);
  EXPECT_THAT(signedIn.body, HasSubstr("下载服务器管理（频道 2）"));
  EXPECT_THAT(signedIn.body, HasSubstr("本地下载"));
  // Stopping the host here ends the test's server before the temporary folder is removed.
  host.stop();
}

}  // namespace
}  // namespace tv::app
