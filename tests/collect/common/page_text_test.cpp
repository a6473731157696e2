// Escaping capture values for the run page: scripts, attributes and links.
#include "collect/common/page_text.h"

#include <gtest/gtest.h>

namespace tv::collect {
namespace {

// scriptHtml turns markup and quotes into entities and escapes backslashes and line ends, U+2028
// and U+2029 included, so a value cannot close the script or break its string; an ampersand passes
// unchanged.
TEST(PageText, ScriptHtml) {
  struct Case {
    const char* name;
    std::string in, out;
  } cases[] = {
      {"ordinary text", "文件下载失败！", "文件下载失败！"},
      {"an address with a query", "http://h/a.zip?x=1&y=2", "http://h/a.zip?x=1&y=2"},
      {"closing the script", "</script><script>alert(1)</script>", "&lt;/script&gt;&lt;script&gt;alert(1)&lt;/script&gt;"},
      {"a tag", "<img/src/onerror=alert(1)>", "&lt;img/src/onerror=alert(1)&gt;"},
      {"quotes", "a'b\"c", "a&#39;b&quot;c"},
      {"a backslash", "a\\x3Cb", "a\\\\x3Cb"},
      {"line ends", "a\r\nb\xE2\x80\xA8" "c\xE2\x80\xA9", "a\\r\\nb\\u2028c\\u2029"},
  };
  for (const auto& c : cases) EXPECT_EQ(scriptHtml(c.in), c.out) << c.name;
}

// Only "<" becomes \x3C, so markup still displays while "</script>" cannot close the block, and a
// single quote gets a backslash.
TEST(PageText, ScriptStringKeepsMarkup) {
  EXPECT_EQ(scriptString("<font color=red>软件采集成功</font>"), "\\x3Cfont color=red>软件采集成功\\x3C/font>");
  EXPECT_EQ(scriptString("软件采集成功"), "软件采集成功");
  EXPECT_EQ(scriptString("it's"), "it\\'s");
}

TEST(PageText, AttributeText) {
  EXPECT_EQ(attributeText("http://h/a.zip?x=1&y=2"), "http://h/a.zip?x=1&amp;y=2");
  EXPECT_EQ(attributeText("http://h/x' onmouseover='alert(1)"), "http://h/x&#39; onmouseover=&#39;alert(1)");
  EXPECT_EQ(attributeText("\"><img>"), "&quot;&gt;&lt;img&gt;");
}

TEST(PageText, Linkable) {
  for (const char* yes : {"http://h/a.zip", "HTTPS://h/", "ftp://h/f.zip", "mms://h/c.asf", ""})
    EXPECT_TRUE(linkable(yes)) << yes;
  for (const char* no : {"javascript:alert(1)", " javascript:alert(1)", "JavaScript:x", "data:text/html,x",
                         "vbscript:x", "http:", "//h/a.zip", "http://"})
    EXPECT_FALSE(linkable(no)) << no;
}

}  // namespace
}  // namespace tv::collect
