// The page message routines, byte for byte.
#include "host/messages.h"

#include <gtest/gtest.h>

#include "host/context.h"
#include "platform/pagehost/memory_host.h"

namespace tv::host {
namespace {

// One escapeAlert case. name becomes the test-name suffix, and escaped is a C++ literal, so "\\n"
// means backslash followed by n.
struct EscapeCase {
  const char* name;
  const char* message;
  const char* escaped;
};

class EscapeAlertTest : public testing::TestWithParam<EscapeCase> {};

TEST_P(EscapeAlertTest, Escapes) { EXPECT_EQ(escapeAlert(GetParam().message), GetParam().escaped); }

// Across these cases, a list opening tag is dropped and a list closing tag becomes \n in any
// letter case, for example "<LI>a</Li>b" gives "a\nb". A double quote gains a backslash, while
// apostrophes and other tags pass unchanged and empty stays empty.
INSTANTIATE_TEST_SUITE_P(
    Cases, EscapeAlertTest,
    testing::Values(EscapeCase{"two_list_items", "<li>名称不能为空</li><li>地址错误</li>", "名称不能为空\\n地址错误\\n"},
                    EscapeCase{"tags_in_any_case", "<LI>a</Li>b", "a\\nb"},
                    EscapeCase{"double_quote", "say \"hi\"", "say \\\"hi\\\""},
                    EscapeCase{"apostrophe_and_other_tags_kept", "it's <b>x</b>", "it's <b>x</b>"},
                    EscapeCase{"empty", "", ""}),
    [](const testing::TestParamInfo<EscapeCase>& info) { return std::string(info.param.name); });

class MessagesTest : public testing::Test {
 protected:
  // Runs f as a page whose objects are in this thread's slots.
  void runPage(const std::function<void()>& f) {
    // The page objects are taken inside the run because the message routines write through this
    // thread's slots.
    host.run([&] {
      takePageObjects(kAllSlots);
      f();
    });
    // Cleared after each page so a later runPage call, as in the loop below, starts without this
    // page's slots.
    resetThreadState();
  }
  page::MemoryHost host;
};

// AlertBack must not end the page, so after is set. The output is byte-exact with CRLF line ends,
// and the response has been streamed.
TEST_F(MessagesTest, AlertBackWritesTheScriptAndLetsThePageGoOn) {
  bool after = false;
  runPage([&] {
    AlertBack("<li>错误</li>");
    after = true;
  });
  EXPECT_TRUE(after);
  EXPECT_FALSE(host.ended());
  EXPECT_EQ(host.output(),
            "<script language=\"javascript\">\r\nalert(\"错误\\n\");history.back();\r\n</script>\r\n");
  EXPECT_TRUE(host.response().streamed());
}

// The referrer's host matches HTTP_HOST, so the script goes back to it and the page ends before
// after is set.
TEST_F(MessagesTest, AlertRedirectReloadsTheReferrerAndEndsThePage) {
  host.setServerVariable("HTTP_HOST", "site");
  host.setServerVariable("HTTP_REFERER", "http://site/admin/list.asp?page=2");
  bool after = false;
  runPage([&] {
    AlertRedirect("保存成功");
    after = true;
  });
  EXPECT_FALSE(after);
  EXPECT_TRUE(host.ended());
  EXPECT_EQ(host.output(),
            "<script language=\"javascript\">\r\nalert(\"保存成功\");"
            "location.replace(\"http://site/admin/list.asp?page=2\");\r\n</script>\r\n");
}

TEST_F(MessagesTest, AlertRedirectWithoutAReferrerOfThisSiteGoesToTheFallback) {
  // Reloading the same address would repeat the action without end; another site is no way back.
  for (const char* referer : {"", "http://evil.example/x", "javascript:alert(1)", "http://site:81/admin/"}) {
    for (const char* fallback : {"?ChannelID=2", ""}) {
      // Each pass starts a fresh request, so the variables and output of the earlier pass do not
      // remain.
      host.newRequest();
      host.setServerVariable("HTTP_HOST", "site");
      host.setServerVariable("HTTP_REFERER", referer);
      runPage([&] { AlertRedirect("ok", fallback); });
      const std::string expected = std::string("location.replace(\"") + (*fallback ? fallback : "?") + "\");";
      EXPECT_NE(host.output().find(expected), std::string::npos) << referer << " " << host.output();
    }
  }
}

TEST_F(MessagesTest, AlertRedirectKeepsAHostileReferrerInsideTheScriptString) {
  host.setServerVariable("HTTP_HOST", "x");
  host.setServerVariable("HTTP_REFERER", "http://x/\");alert(1);//</script><script>\\");
  runPage([&] { AlertRedirect("ok"); });
  EXPECT_NE(host.output().find("location.replace(\"http://x/%22);alert(1);//%3C/script%3E%3Cscript%3E%5C\");"),
            std::string::npos)
      << host.output();
}

// The table starts with two CRLFs and ends with one CRLF. The message is placed in the cell
// unescaped, and the page goes on.
TEST_F(MessagesTest, ErrorTableHoldsTheMessageUnchanged) {
  runPage([&] { ShowErrorTable("<li>分类ID错误！</li>"); });
  const std::string out = host.output();
  EXPECT_EQ(out.substr(0, 4), "\r\n\r\n");
  EXPECT_NE(out.find("tableBorder1"), std::string::npos);
  EXPECT_NE(out.find("错误提示信息!"), std::string::npos);
  EXPECT_NE(out.find("class=\"TableRow1\" height=\"50\"><li>分类ID错误！</li></td>"), std::string::npos);
  EXPECT_EQ(out.substr(out.size() - 2), "\r\n");
  EXPECT_FALSE(host.ended());
}

// The arguments are written in order, with the two strings in single quotes.
TEST_F(MessagesTest, ListPagerWritesTheScriptCall) {
  runPage([&] { WriteListPager(1, 3, 75, 30, "", "文章采集"); });
  EXPECT_EQ(host.output(), "<script>ShowListPage(1,3,75,30,'','文章采集');</script>\r\n");
}

TEST_F(MessagesTest, InnerHtmlWritesAListItem) {
  runPage([&] { InnerHtml("当前站点全部缓存清理完成。"); });
  EXPECT_EQ(host.output(), "<li>当前站点全部缓存清理完成。</li>");
}

// With no page objects, the writing routines return without throwing, yet AlertRedirect still
// throws page::PageEnd.
TEST(MessagesWithoutPage, WritingWithoutAResponseDoesNothingAndEndingStillEnds) {
  resetThreadState();
  EXPECT_NO_THROW(AlertBack("x"));
  EXPECT_NO_THROW(InnerHtml("x"));
  bool ended = false;
  try {
    AlertRedirect("x");
  } catch (const page::PageEnd&) {
    ended = true;
  }
  EXPECT_TRUE(ended);
}

}  // namespace
}  // namespace tv::host
