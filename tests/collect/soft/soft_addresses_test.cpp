// The address list of a software page (detail page and separate download page), the download
// address, the six ways a row records it, and the QX_DownAddress rows.
#include "collect/soft/soft_addresses.h"

#include <gtest/gtest.h>

#include "collect/soft/soft_site.h"
#include "toolkit/vbprocess.h"

namespace tv::test {
namespace {

using soft::AddressChoice;

const std::string kDetail = "http://soft.example/soft/12.html";

std::vector<std::string> threeLinks() { return {"/d/a.zip", "/d/b.zip", "/d/c.zip"}; }

TEST(SoftAddresses, DownloadAddressAndMaxAddress) {
  page::MemoryHost host;
  host.run([] {
    toolkit::VBProcess tk;
    struct Case {
      const char* name;
      int16_t maxAddress;
      std::string address;
      int16_t after;
    } cases[] = {
        {"first", 0, "http://soft.example/d/a.zip", 0},
        {"second", 1, "http://soft.example/d/b.zip", 1},
        {"last", 2, "http://soft.example/d/c.zip", 2},
        {"beyond the list falls back to the first", 5, "http://soft.example/d/a.zip", 0},
        {"exactly one past", 3, "http://soft.example/d/a.zip", 0},
    };
    for (const auto& c : cases) {
      int16_t m = c.maxAddress;
      EXPECT_EQ(soft::downloadAddress(tk, threeLinks(), m, kDetail), c.address) << c.name;
      EXPECT_EQ(m, c.after) << c.name;
    }
  });
}

TEST(SoftAddresses, TheSixWaysOfStoring) {
  page::MemoryHost host;
  host.run([] {
    toolkit::VBProcess tk;
    auto base = [] {
      AddressChoice c;
      c.DownName = "点击此处下载";
      c.detailUrl = kDetail;
      c.links = threeLinks();
      c.downloadAddress = "http://soft.example/d/a.zip";
      c.realAddress = "http://mirror.example/files/2024/a.zip";
      c.dateFolder = "2024/05/";
      c.virtualFolder = "/soft/UploadFile/2024/05/";
      c.fileName = "a.zip";
      return c;
    };
    struct Case {
      const char* name;
      std::function<void(AddressChoice&)> set;
      std::string field, serverName;
    } cases[] = {
        {"1 downloading, server", [](AddressChoice& c) { c.downloading = true; c.server = true; }, "|||", "2024/05/a.zip"},
        {"2 downloading, no server", [](AddressChoice& c) { c.downloading = true; c.DownName = "下载*"; },
         "下载|||/soft/UploadFile/2024/05/a.zip", ""},
        {"3 real address, server", [](AddressChoice& c) { c.TrueAddress = 1; c.server = true; }, "|||", "a.zip"},
        {"3 real address, server, cleared",
         [](AddressChoice& c) {
           c.TrueAddress = 1;
           c.server = true;
           c.ClearAddr = true;
           c.ClearedStr = "HTTP://MIRROR.example/||files/";
         },
         "|||", "2024/a.zip"},
        {"4 real address, no server", [](AddressChoice& c) { c.TrueAddress = 1; },
         "点击此处下载|||http://mirror.example/files/2024/a.zip", ""},
        {"5 link, server: the path without its leading slash", [](AddressChoice& c) { c.server = true; }, "|||", "d/a.zip"},
        {"5 link without a path", [](AddressChoice& c) { c.server = true; c.downloadAddress = "http://soft.example"; },
         "|||", "http://soft.example"},
        {"6 all links when MaxAddress is 0", [](AddressChoice& c) { c.DownName = "下载*"; },
         "下载1|下载2|下载3|||http://soft.example/d/a.zip|http://soft.example/d/b.zip|http://soft.example/d/c.zip", ""},
        {"6 MaxAddress 1 keeps two", [](AddressChoice& c) { c.MaxAddress = 1; },
         "点击此处下载|点击此处下载|||http://soft.example/d/a.zip|http://soft.example/d/b.zip", ""},
        {"6 short links leave no gap",
         [](AddressChoice& c) {
           c.DownName = "镜像*";
           c.links = {"/a.zip", "ab", "/c.zip"};
         },
         "镜像1|镜像2|||http://soft.example/a.zip|http://soft.example/c.zip", ""},
    };
    for (const auto& c : cases) {
      AddressChoice choice = base();
      c.set(choice);
      const auto s = soft::storedAddress(tk, choice);
      EXPECT_EQ(s.addressField, c.field) << c.name;
      EXPECT_EQ(s.serverFileName, c.serverName) << c.name;
    }
  });
}

// A detail page whose address list leads to a separate download page.
class SoftAddressPages : public ::testing::Test {
 protected:
  void SetUp() override {
    remote.page("/soft/1.html", "text/html; charset=utf-8",
                "<html><body><ul class=\"down\"><li><a href=\"/down/1.html\">本地下载</a></li>"
                "<li><a href=\"/f/b.zip\">镜像</a></li></ul></body></html>");
    remote.page("/down/1.html", "text/html; charset=utf-8",
                "<html><body><div class=\"mirrors\"><a href=\"/m/x.zip\">x</a><a href=\"http://other.example/y.zip\">y</a>"
                "</div></body></html>");
    remote.page("/down/empty.html", "text/html; charset=utf-8", "<html><body>nothing</body></html>");
  }
  collect::RuleList rules(const std::map<int, std::string>& extra = {}) {
    std::map<int, std::string> set = {{26, "<ul class=\"down\">"}, {27, "</ul>"}, {28, "<a href=\""}, {29, "\""},
                                      {30, "<div class=\"mirrors\">"}, {31, "</div>"}, {32, "<a href=\""}, {33, "\""}};
    for (const auto& [k, v] : extra) set[k] = v;
    return collect::RuleList(softRule(set, 52));
  }
  FixtureServer remote;
};

TEST_F(SoftAddressPages, ListFromTheDetailPageAndFromADownloadPage) {
  page::MemoryHost host;
  host.run([&] {
    toolkit::VBProcess tk;
    const std::string detail = remote.url("/soft/1.html");
    const std::string page = tk.ReplaceTrim(tk.GetRemoteData(detail, "UTF-8"), false);
    ASSERT_FALSE(page.empty());

    auto own = soft::collectAddressList(tk, page, rules(), detail, 0, "UTF-8");
    EXPECT_EQ(own.error, "");
    EXPECT_EQ(own.links, (std::vector<std::string>{"/down/1.html", "/f/b.zip"}));

    auto followed = soft::collectAddressList(tk, page, rules(), detail, 1, "UTF-8");
    EXPECT_EQ(followed.links, (std::vector<std::string>{remote.url("/m/x.zip"), "http://other.example/y.zip"}));

    // A download page without the region leaves the detail page's own list.
    auto kept = soft::collectAddressList(tk, page, rules({{30, "<div class=\"none\">"}}), detail, 1, "UTF-8");
    EXPECT_EQ(kept.links, own.links);
    EXPECT_EQ(soft::followDownloadPage(tk, remote.url("/down/empty.html"), "<div class=\"mirrors\">", "</div>",
                                       "<a href=\"", "\"", "UTF-8"),
              "");
    EXPECT_EQ(soft::followDownloadPage(tk, remote.url("/down/1.html"), "<div class=\"mirrors\">", "0", "<a href=\"",
                                       "\"", "UTF-8"),
              "");

    struct Case {
      const char* name;
      std::map<int, std::string> rules;
      std::string error;
    } failures[] = {
        {"no region marker", {{26, "0"}}, "请输入获取下载地址列表代码！"},
        {"region not found", {{26, "<ol>"}}, "获取下载地址列表错误！请确定你的代码输入正确。"},
        {"no link marker", {{28, "0"}}, "请输入获取下载连接代码！"},
        {"no link found", {{28, "<img src=\""}}, "获取下载连接错误！请确定你的代码输入正确。"},
    };
    for (const auto& c : failures)
      EXPECT_EQ(soft::collectAddressList(tk, page, rules(c.rules), detail, 0, "UTF-8").error, c.error) << c.name;
  });
}

class SoftServerRows : public SoftSiteTest {};

TEST_P(SoftServerRows, AddDownServerAddsOnceAndUpdatesInPlace) {
  auto rows = [&] {
    std::vector<std::string> out;
    auto rs = site.site->Execute("SELECT ChannelID,softid,downid,DownFileName FROM QX_DownAddress ORDER BY id");
    for (; !rs->Eof(); rs->MoveNext())
      out.push_back(toText(rs->Field(0)) + "," + toText(rs->Field(1)) + "," + toText(rs->Field(2)) + "," +
                    toText(rs->Field(3)));
    return out;
  };
  site.softRequest("ChannelID=2", [](soft::SoftCollection& sc) {
    sc.AddDownServer(Variant(int32_t{2}), Variant(int32_t{3}), Variant(int32_t{41}), Variant(" 2024/it's.zip "));
    sc.AddDownServer(Variant(int32_t{2}), Variant(int32_t{4}), Variant(int32_t{41}), Variant("other.zip"));
    sc.AddDownServer(Variant(int32_t{2}), Variant(int32_t{3}), Variant(int32_t{42}), Variant("  "));
    sc.AddDownServer(Variant(int32_t{2}), Variant("x"), Variant(int32_t{43}), Variant("a.zip"));
    sc.AddDownServer(Variant(int32_t{2}), Variant(int32_t{3}), Variant(int32_t{0}), Variant("a.zip"));
  });
  // The name is stored as it is: the link the site builds from it must find the file.
  EXPECT_EQ(rows(), (std::vector<std::string>{"2,41,3,2024/it's.zip"}));
  soft::setDownServerRow(site.site, 2, 5, 41, "2025/new.zip");
  soft::setDownServerRow(site.site, 2, 5, 44, "b.zip");
  EXPECT_EQ(rows(), (std::vector<std::string>{"2,41,5,2025/new.zip", "2,44,5,b.zip"}));
}

INSTANTIATE_TEST_SUITE_P(Engines, SoftServerRows, bothEngines(), engineName);

}  // namespace
}  // namespace tv::test
