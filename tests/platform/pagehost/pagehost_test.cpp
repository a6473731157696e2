// Shared page-object behaviour: Request(key) lookup order, the Server encoders, and the
// per-thread object context.
#include "platform/pagehost/pagehost.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/pagehost/memory_host.h"

namespace tv::page {
namespace {

TEST(RequestItem, QueryStringWinsOverFormAndKeysIgnoreCase) {
  MemoryHost host;
  host.setQuery("ItemID=3&action=begin");
  host.setForm("itemid=9&ItemName=x&action=");
  const Request& r = host.request();
  EXPECT_EQ(r.Item("ITEMID"), "3");
  EXPECT_EQ(r.Item("itemname"), "x");
  EXPECT_EQ(r.Item("Action"), "begin");
  EXPECT_EQ(r.Item("missing"), "");
}

TEST(RequestItem, EmptyQueryValueStillWins) {
  MemoryHost host;
  host.setQuery("page=");
  host.setForm("page=4");
  EXPECT_EQ(host.request().Item("page"), "");
}

struct EncodeCase {
  const char* name;
  const char* in;
  const char* html;
  const char* url;
};

class EncodeTest : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(EncodeTest, Encodes) {
  MemoryServer s;
  EXPECT_EQ(s.HTMLEncode(GetParam().in), GetParam().html);
  EXPECT_EQ(s.URLEncode(GetParam().in), GetParam().url);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EncodeTest,
    ::testing::Values(EncodeCase{"Markup", "<a href=\"x\">&", "&lt;a href=&quot;x&quot;&gt;&amp;", "%3Ca+href%3D%22x%22%3E%26"},
                      EncodeCase{"ApostropheKept", "it's", "it's", "it%27s"},
                      EncodeCase{"Chinese", "文", "文", "%E6%96%87"},
                      EncodeCase{"Empty", "", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PageScope, SetsAndRestoresThisThreadsObjects) {
  MemoryHost outer, inner;
  EXPECT_EQ(currentPage().request, nullptr);
  {
    auto a = outer.enter();
    EXPECT_EQ(currentPage().request.get(), &outer.request());
    {
      auto b = inner.enter();
      EXPECT_EQ(currentPage().response.get(), &inner.response());
      // Another thread has its own context.
      std::thread([] { EXPECT_EQ(currentPage().request, nullptr); }).join();
    }
    EXPECT_EQ(currentPage().request.get(), &outer.request());
  }
  EXPECT_EQ(currentPage().session, nullptr);
}

}  // namespace
}  // namespace tv::page
