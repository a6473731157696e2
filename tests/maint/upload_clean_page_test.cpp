// The maintenance page: a preview removes nothing, and the confirmation removes only when it
// is a POST from this site carrying the session's token and the files are still those shown.
#include "maint/upload_clean_page.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "host/context.h"
#include "platform/db/db.h"
#include "platform/pagehost/memory_host.h"
#include "platform/pagehost/origin.h"
#include "support/temp_folder.h"

namespace tv::maint {
namespace {

namespace fs = std::filesystem;

TEST(UploadCleanPage, SentFromThisSiteReadsTheBrowsersHeaders) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> headers;
    bool accepted;
  } cases[] = {
      {"no header: left to the token", {}, true},
      {"same origin", {{"HTTP_SEC_FETCH_SITE", "same-origin"}, {"HTTP_ORIGIN", "http://127.0.0.1:8080"}}, true},
      {"cross site fetch", {{"HTTP_SEC_FETCH_SITE", "cross-site"}}, false},
      {"same site but another origin", {{"HTTP_SEC_FETCH_SITE", "same-site"}}, false},
      {"foreign origin", {{"HTTP_ORIGIN", "http://evil.example"}}, false},
      {"opaque origin", {{"HTTP_ORIGIN", "null"}}, false},
      {"foreign referer", {{"HTTP_REFERER", "http://evil.example/x?127.0.0.1:8080"}}, false},
      {"own referer", {{"HTTP_REFERER", "http://127.0.0.1:8080/admin/Admin_UploadClean.asp?action=preview"}}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    page::MemoryRequest r;
    r.serverVariables["HTTP_HOST"] = "127.0.0.1:8080";
    for (const auto& [k, v] : c.headers) r.serverVariables[k] = v;
    EXPECT_EQ(page::sentFromThisSite(r), c.accepted);
  }
}

class CleanPageSite : public testing::Test {
 protected:
  void SetUp() override {
    registerUploadCleanPage();
    siteDb = "sqlite:" + folder / "site.db";
    auto site = db::connect(siteDb, true);
    for (const char* script : {"site.sql", "demo.sql"}) {
      // The scripts are read from the source tree under TV_SOURCE_DIR.
      std::ifstream in(std::string(TV_SOURCE_DIR) + "/sql/sqlite/" + script);
      std::stringstream ss;
      ss << in.rdbuf();
      db::runScript(*site, ss.str());
    }
    site->Execute("INSERT INTO QX_Article (ChannelID,title,UploadImage) VALUES (1,'t','UploadPic/kept.jpg')");
    site->Close();
    fs::create_directories(folder / "root/article/UploadPic");
    std::ofstream(folder / "root/article/UploadPic/kept.jpg") << "k";
    std::ofstream(folder / "root/article/UploadPic/orphan.jpg") << "orphan";
    host.setSiteRoot(folder / "root");
    host.setPagePath("/admin/Admin_UploadClean.asp");
    host.setServerVariable("HTTP_HOST", "127.0.0.1:8080");
  }
  // Clears the thread's page slots so one test's page does not carry into the next.
  void TearDown() override { host::resetThreadState(); }

  // Runs one request of the page against the fixture's database and returns what the page wrote.
  std::string show() {
    host.run([&] {
      UploadCleanPage p;
      p.DBConnstr = siteDb;
      p.ShowPage();
    });
    return host.output();
  }
  // Returns the value of the first input whose markup reads name="X" value="...", or "" when there
  // is none. For name="token" value="ab12" it returns "ab12".
  static std::string hidden(const std::string& page, const std::string& name) {
    const std::string lead = "name=\"" + name + "\" value=\"";
    const size_t at = page.find(lead);
    if (at == std::string::npos) return "";
    const size_t from = at + lead.size();
    return page.substr(from, page.find('"', from) - from);
  }
  bool orphanThere() const { return fs::exists(folder / "root/article/UploadPic/orphan.jpg"); }

  test::TempFolder folder;
  std::string siteDb;
  page::MemoryHost host;
};

// A preview lists only the orphan, counts 1 and removes nothing. Its form carries a 64-character
// token and a digest for the confirmation.
TEST_F(CleanPageSite, PreviewThenConfirmRemovesTheOrphan) {
  host.setQuery("action=preview&ChannelID=1&ModuleID=1&ChannelPath=/article/&UploadDir=UploadPic");
  const std::string preview = show();
  EXPECT_NE(preview.find("/article/UploadPic/orphan.jpg"), std::string::npos) << preview;
  EXPECT_EQ(preview.find("/article/UploadPic/kept.jpg"), std::string::npos);
  EXPECT_NE(preview.find("<b id=\"clean-count\">1</b>"), std::string::npos);
  EXPECT_TRUE(orphanThere());

  // The confirmation goes to the page itself, not to the preview's address.
  EXPECT_NE(preview.find("<form method=\"post\" action=\"/admin/Admin_UploadClean.asp\""), std::string::npos);
  const std::string token = hidden(preview, "token"), digest = hidden(preview, "digest");
  ASSERT_EQ(token.size(), 64u);
  // Each confirmation is a fresh POST carrying the preview's fields. The query still says preview,
  // and the posted action is the one that counts.
  auto confirm = [&](const std::string& sentToken, const std::string& origin) {
    host.newRequest();
    host.setQuery("action=preview");  // a posted action counts, whatever the address says
    host.setServerVariable("HTTP_ORIGIN", origin);
    host.setForm("action=delete&ChannelID=1&ModuleID=1&ChannelPath=%2Farticle%2F&UploadDir=UploadPic&digest=" +
                 digest + "&token=" + sentToken);
    return show();
  };
  const std::string forged = (token[0] == '0' ? "1" : "0") + token.substr(1);  // differs in its first digit
  // A token differing in one character is refused with status 403 and the refusal text, and the
  // file stays.
  EXPECT_NE(confirm(forged, "http://127.0.0.1:8080").find("删除请求无效"), std::string::npos);
  EXPECT_EQ(host.status(), 403);
  EXPECT_TRUE(orphanThere());
  // The right token sent with a foreign Origin is refused as well.
  EXPECT_NE(confirm(token, "http://evil.example").find("删除请求无效"), std::string::npos);
  EXPECT_TRUE(orphanThere());

  // A link (GET) with every field cannot delete either.
  host.newRequest();
  // The same fields sent as a GET query are refused too, since deletion needs a POST.
  host.setQuery("action=delete&ChannelID=1&ModuleID=1&ChannelPath=/article/&UploadDir=UploadPic&digest=" + digest +
                "&token=" + token);
  EXPECT_NE(show().find("删除请求无效"), std::string::npos);
  EXPECT_TRUE(orphanThere());

  // Only the right token from the site's own origin removes the orphan. It reports one file and
  // leaves the referenced kept.jpg.
  const std::string done = confirm(token, "http://127.0.0.1:8080");
  EXPECT_NE(done.find("<b id=\"clean-files-count\">1</b>"), std::string::npos) << done;
  EXPECT_FALSE(orphanThere());
  EXPECT_TRUE(fs::exists(folder / "root/article/UploadPic/kept.jpg"));
}

// A file added after the preview changes the list, so the preview's digest no longer matches and
// nothing is removed, not even the orphan.
TEST_F(CleanPageSite, AListThatChangedSincePreviewRemovesNothing) {
  host.setQuery("action=preview&ChannelID=1&ModuleID=1&ChannelPath=/article/&UploadDir=UploadPic");
  const std::string preview = show();
  std::ofstream(folder / "root/article/UploadPic/new-upload.jpg") << "n";
  host.newRequest();
  host.setForm("action=delete&ChannelID=1&ModuleID=1&ChannelPath=%2Farticle%2F&UploadDir=UploadPic&digest=" +
               hidden(preview, "digest") + "&token=" + hidden(preview, "token"));
  const std::string page = show();
  EXPECT_NE(page.find("没有删除任何文件"), std::string::npos) << page;
  EXPECT_TRUE(orphanThere());
  EXPECT_TRUE(fs::exists(folder / "root/article/UploadPic/new-upload.jpg"));
}

// Each bad choice is refused with an error block and the form shown again. The choices are a
// channel path climbing out, the admin folder as upload folder, an unknown module and a negative
// channel.
TEST_F(CleanPageSite, BadChoicesAreRefusedWithTheForm) {
  for (const char* query : {"action=preview&ChannelPath=/article/../../", "action=preview&UploadDir=admin",
                            "action=preview&ModuleID=9", "action=preview&ChannelID=-1"}) {
    SCOPED_TRACE(query);
    host.newRequest();
    host.setQuery(query);
    const std::string page = show();
    EXPECT_NE(page.find("tv-error"), std::string::npos) << page;
    EXPECT_NE(page.find("<form class=\"tv-clean-form\""), std::string::npos);
  }
}

}  // namespace
}  // namespace tv::maint
