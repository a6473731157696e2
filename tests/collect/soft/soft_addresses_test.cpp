// The six ways a software row records its download links, and the QX_DownAddress rows.
#include "collect/soft/soft_addresses.h"

#include <gtest/gtest.h>

#include "collect/soft/soft_site.h"
#include "toolkit/vbprocess.h"

namespace tv::test {
namespace {

using soft::AddressChoice;

const std::string kDetail = "http://soft.example/soft/12.html";

// Three root-relative links, so the link-only cases show how many are kept and how each is joined
// to kDetail's host.
std::vector<std::string> threeLinks() { return {"/d/a.zip", "/d/b.zip", "/d/c.zip"}; }


// Each case starts from the same base, changes a few fields and checks both results of
// storedAddress. The field is the names joined by "|", then "|||", then the addresses joined by
// "|". When a server is chosen the field is only "|||" and the file name goes to serverFileName
// instead.
TEST(SoftAddresses, TheSixWaysOfStoring) {
  page::MemoryHost host;
  host.run([] {
    toolkit::VBProcess tk;
    // A fresh AddressChoice per case, so what one case's setter changes never carries into the
    // next.
    auto base = [] {
      AddressChoice c;
      // A DownName ending in "*" is numbered per kept link ("下载*" over three links gives
      // "下载1|下载2|下载3"); with a single address, as in case 2, the star is just dropped.
      c.DownName = "点击此处下载";
      c.detailUrl = kDetail;
      c.links = threeLinks();
      c.downloadAddress = "http://soft.example/d/a.zip";
      // With a server, case 3 keeps only this address's file name "a.zip"; case 4, without one,
      // stores it whole.
      c.realAddress = "http://mirror.example/files/2024/a.zip";
      // dateFolder + fileName give case 1's server name "2024/05/a.zip"; virtualFolder + fileName
      // give case 2's stored path.
      c.dateFolder = "2024/05/";
      c.virtualFolder = "/soft/UploadFile/2024/05/";
      c.fileName = "a.zip";
      return c;
    };
    // field is the expected address field, serverName the expected serverFileName; an empty
    // serverName means no server file.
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
           // The star numbers only the links kept, so dropping "ab" gives "镜像1|镜像2" with no gap.
           c.DownName = "镜像*";
           // "ab" is too short to be kept as a link, so only the first and third survive.
           c.links = {"/a.zip", "ab", "/c.zip"};
         },
         "镜像1|镜像2|||http://soft.example/a.zip|http://soft.example/c.zip", ""},
    };
    for (const auto& c : cases) {
      AddressChoice choice = base();
      c.set(choice);
      // storedAddress reads the toolkit passed in, which is why it is created inside host.run.
      const auto s = soft::storedAddress(tk, choice);
      EXPECT_EQ(s.addressField, c.field) << c.name;
      EXPECT_EQ(s.serverFileName, c.serverName) << c.name;
    }
  });
}

// Empty subclass so the suite can be instantiated once per database engine.
class SoftServerRows : public SoftSiteTest {};

// Of the five adds only the first writes a row (arg 2 is downid, arg 3 softid). The second has the
// same softid, so it neither adds nor updates. A blank name, a non-numeric downid and softid 0 add
// nothing. The name loses its surrounding spaces but keeps its quote.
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
  // setDownServerRow rewrites the existing softid 41 row in place (downid 3 becomes 5, new name)
  // and adds a row for softid 44, which had none.
  soft::setDownServerRow(site.site, 2, 5, 41, "2025/new.zip");
  soft::setDownServerRow(site.site, 2, 5, 44, "b.zip");
  EXPECT_EQ(rows(), (std::vector<std::string>{"2,41,5,2025/new.zip", "2,44,5,b.zip"}));
}

// Runs every test of the suite on both engines, named by engineName.
INSTANTIATE_TEST_SUITE_P(Engines, SoftServerRows, bothEngines(), engineName);

}  // namespace
}  // namespace tv::test
