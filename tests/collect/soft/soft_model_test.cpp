// SoftCollection's model: the properties and their defaults, the UnzipPath and ZipSwitch
// setters, the settings and items loaded through the cache, and ReplaceSoftType.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "collect/soft/soft_site.h"
#include "platform/automation/registry.h"
#include "toolkit/vbprocess.h"

namespace tv::test {
namespace {

// A SoftCollection created by its ProgID, as a host page creates it.
std::shared_ptr<Dispatch> newSoftObject() {
  // Registration has to happen before CreateObject can resolve the ProgID.
  soft::registerSoftCollection();
  return CreateObject("Tolvamer.SoftCollection");
}

// Built directly rather than through dispatch. UnzipPath is read through its getter, unlike the
// plain fields.
TEST(SoftCollectionProperties, DefaultsAsCreated) {
  page::MemoryHost host;
  host.run([] {
    soft::SoftCollection sc;
    EXPECT_EQ(sc.SoftSize, 0);
    EXPECT_EQ(sc.MaxCount, 20);
    EXPECT_EQ(sc.UnzipPath(), "UpzipFile/");
    EXPECT_FALSE(sc.ClearAddr);
    EXPECT_FALSE(sc.ClassNameType);
    EXPECT_TRUE(sc.AutoSize);
    EXPECT_FALSE(sc.UseItemPath);
    EXPECT_TRUE(sc.LockedRAR);
    EXPECT_TRUE(sc.Synchro);
    EXPECT_EQ(sc.ProsBorder, "#384780");
    EXPECT_EQ(sc.ProsColor, "#0650D2");
    EXPECT_EQ(sc.ProsBack, "#FFFFFF");
    EXPECT_EQ(sc.SpeedColor, "red");
    EXPECT_EQ(sc.Space, 3);
    EXPECT_EQ(sc.PageListNum, 30);
    EXPECT_EQ(sc.ScriptFileName, "admin_SoftGather.asp");
    EXPECT_EQ(sc.ModuleName, "软件");
    EXPECT_EQ(sc.ChannelPath, "/soft/");
    EXPECT_EQ(sc.DownName, "点击此处下载");
    EXPECT_EQ(sc.SqlDataBase, 0);
    EXPECT_FALSE(sc.ZipSwitch);
    EXPECT_EQ(sc.LeastSize, 100);
  });
}

// Names passed to let reach the object's fields, and get reads SoftSize back through the same
// dispatch path.
TEST(SoftCollectionProperties, SetByNameAsTheHostPageDoes) {
  page::MemoryHost host;
  host.run([] {
    auto obj = newSoftObject();
    ASSERT_TRUE(obj);
    obj->let("DownName", Variant("下载*"));
    obj->let("LeastSize", Variant(int32_t{5}));
    obj->let("AutoSize", Variant(false));
    obj->let("SoftSize", Variant(int32_t{77}));
    EXPECT_EQ(toLong(obj->get("SoftSize")), 77);
    // A reference dynamic_cast throws std::bad_cast if the created object is not a SoftCollection.
    auto& sc = dynamic_cast<soft::SoftCollection&>(*obj);
    EXPECT_EQ(sc.DownName, "下载*");
    EXPECT_EQ(sc.LeastSize, 5);
    EXPECT_FALSE(sc.AutoSize);
  });
}

// `sets` is applied in order, and `expected` is the getter's result after the last one.
struct UnzipCase {
  const char* name;
  std::vector<std::string> sets;
  const char* expected;
};
void PrintTo(const UnzipCase& c, std::ostream* os) { *os << c.name; }

class UnzipPathTest : public ::testing::TestWithParam<UnzipCase> {};

// The setter trims blanks, turns backslashes into slashes and adds one trailing slash if missing.
// An empty value changes nothing: "keep/me" followed by "" still gives "keep/me/".
TEST_P(UnzipPathTest, Setter) {
  page::MemoryHost host;
  host.run([] {
    auto obj = newSoftObject();
    for (const auto& v : GetParam().sets) obj->let("UnzipPath", Variant(v));
    EXPECT_EQ(dynamic_cast<soft::SoftCollection&>(*obj).UnzipPath(), GetParam().expected);
  });
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnzipPathTest,
    ::testing::Values(UnzipCase{"relative_without_slash", {"temp/unzip"}, "temp/unzip/"},
                      UnzipCase{"backslashes_become_slashes", {"temp\\unzip\\"}, "temp/unzip/"},
                      UnzipCase{"blanks_trimmed", {"  work/x  "}, "work/x/"},
                      UnzipCase{"one_trailing_slash_kept", {"work/"}, "work/"},
                      UnzipCase{"empty_keeps_previous", {"keep/me", ""}, "keep/me/"},
                      UnzipCase{"empty_keeps_default", {""}, "UpzipFile/"}),
    [](const auto& info) { return std::string(info.param.name); });

struct SwitchCase {
  const char* name;
  Variant value;
  bool expected;
};
void PrintTo(const SwitchCase& c, std::ostream* os) { *os << c.name; }

class ZipSwitchTest : public ::testing::TestWithParam<SwitchCase> {};

// Text "True" in either case or "-1" gives true, while "False" and "0" give false. The number 1
// and a real boolean true also give true.
TEST_P(ZipSwitchTest, TextToBoolean) {
  page::MemoryHost host;
  host.run([] {
    auto obj = newSoftObject();
    obj->let("ZipSwitch", GetParam().value);
    EXPECT_EQ(dynamic_cast<soft::SoftCollection&>(*obj).ZipSwitch, GetParam().expected);
  });
}

INSTANTIATE_TEST_SUITE_P(Cases, ZipSwitchTest,
                         ::testing::Values(SwitchCase{"True", Variant("True"), true},
                                           SwitchCase{"lower_true", Variant("true"), true},
                                           SwitchCase{"False", Variant("False"), false},
                                           SwitchCase{"minus_one", Variant("-1"), true},
                                           SwitchCase{"zero", Variant("0"), false},
                                           SwitchCase{"number_1", Variant(int32_t{1}), true},
                                           SwitchCase{"boolean", Variant(true), true}),
                         [](const auto& info) { return std::string(info.param.name); });

// `list` holds entries separated by $$$, each of the form from|to. `expected` is the type after
// every pair is applied.
struct TypeCase {
  const char* name;
  const char* type;
  const char* list;
  const char* expected;
};
void PrintTo(const TypeCase& c, std::ostream* os) { *os << c.name; }

class ReplaceSoftTypeTest : public ::testing::TestWithParam<TypeCase> {};

// Entries without a bar, such as "ab" or "共享软件", are skipped. Pairs apply in order, so 甲|乙 then
// 乙|丙 turns 甲 into 丙. Each replaces every occurrence, and the result has its outer blanks removed:
// " 国外软件 " with 国外|进口 gives "进口软件".
TEST_P(ReplaceSoftTypeTest, AppliesThePairsInOrder) {
  EXPECT_EQ(soft::SoftCollection::ReplaceSoftType(GetParam().type, GetParam().list), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReplaceSoftTypeTest,
    ::testing::Values(
        TypeCase{"one_pair_and_a_short_entry", " 国外软件 ", "国外|进口$$$ab", "进口软件"},
        TypeCase{"every_occurrence", "汉化汉化", "汉化|中文", "中文中文"},
        TypeCase{"in_order", "甲", "甲|乙$$$乙|丙", "丙"},
        TypeCase{"entry_without_bar_skipped", "共享软件", "共享软件$$$共享|免费", "免费软件"},
        TypeCase{"short_list_trims_only", "  国产软件 ", "ab", "国产软件"},
        TypeCase{"empty_list_trims_only", " 国产软件", "", "国产软件"},
        TypeCase{"empty_type", "", "国产|国外", ""}),
    [](const auto& info) { return std::string(info.param.name); });

class SoftModelTest : public SoftSiteTest {};

// setSoftConfig stores one settings row, and softRequest runs a request whose object has loaded
// it. Every column must arrive under its own field.
TEST_P(SoftModelTest, ReadSoftConfigLoadsEveryColumn) {
  site.setSoftConfig({{"UseDownload", Variant(int32_t{9})}, {"RepeatDeal", Variant(int32_t{2})},
                      {"isProgress", Variant(int32_t{3})}, {"TrueAddress", Variant(int32_t{1})},
                      {"setInterval", Variant(int32_t{700})}, {"MaxDownSize", Variant(int32_t{4096})},
                      {"AllowDownExt", Variant("zip|rar")}, {"FilePrefix", Variant("pre_")},
                      {"FileSuffix", Variant("_suf")}, {"isZipFile", Variant(int32_t{1})}, {"ZipMode", Variant(int32_t{1})},
                      {"ZipTimeout", Variant(int32_t{300})}, {"MaxZipsize", Variant(int32_t{2048})},
                      {"AllowFileExt", Variant("zip")}, {"WinRarPath", Variant("/usr/bin/")},
                      {"DownFilePath", Variant("/soft/DownFile/")}, {"ReadmePath", Variant("/soft/readme/")},
                      {"ReadmeFile", Variant("a.txt|b.txt")}, {"RarNoteFile", Variant("/soft/readme/note.txt")}});
  site.softRequest("", [](soft::SoftCollection& sc) {
    EXPECT_EQ(sc.UseDownload, 9);
    EXPECT_EQ(sc.RepeatDeal, 2);
    EXPECT_EQ(sc.isProgress, 3);
    EXPECT_EQ(sc.TrueAddress, 1);
    EXPECT_EQ(sc.setInterval, 700);
    EXPECT_EQ(sc.MaxDownSize, 4096);
    EXPECT_EQ(sc.AllowDownExt, "zip|rar");
    EXPECT_EQ(sc.FilePrefix, "pre_");
    EXPECT_EQ(sc.FileSuffix, "_suf");
    EXPECT_EQ(sc.isZipFile, 1);
    EXPECT_EQ(sc.ZipMode, 1);
    EXPECT_EQ(sc.ZipTimeout, 300);
    EXPECT_EQ(sc.MaxZipsize, 2048);
    EXPECT_EQ(sc.AllowFileExt, "zip");
    EXPECT_EQ(sc.WinRarPath, "/usr/bin/");
    EXPECT_EQ(sc.DownFilePath, "/soft/DownFile/");
    EXPECT_EQ(sc.ReadmePath, "/soft/readme/");
    EXPECT_EQ(sc.ReadmeFile, "a.txt|b.txt");
    EXPECT_EQ(sc.RarNoteFile, "/soft/readme/note.txt");
  });
  // Without the host's archive switch the stored archive flag reads as 0.
  site.softRequest("", [](soft::SoftCollection& sc) { EXPECT_EQ(sc.isZipFile, 0); }, false);
}

// ReadSoftItem loads the row for the given ItemID into the object's fields, one field per column.
TEST_P(SoftModelTest, ReadSoftItemCopiesTheSoftwareColumns) {
  const int32_t id = site.addItem({{"ClassID", Variant(int32_t{7})}, {"IsDown", Variant(int32_t{1})},
                                   {"downid", Variant(int32_t{3})}, {"MaxAddress", Variant(int32_t{2})},
                                   {"AutoClass", Variant(int32_t{1})}, {"PathForm", Variant(int32_t{8})},
                                   {"SaveFilePath", Variant("/soft/files/")}, {"AutoRename", Variant(int32_t{1})},
                                   {"IsNowTime", Variant(int32_t{1})}, {"AllHits", Variant(int32_t{999})},
                                   {"star", Variant(int32_t{4})}, {"RemoteListUrl", Variant("http://a.example/l")},
                                   {"downpage", Variant(int32_t{1})}, {"RetuneClass", Variant("甲|乙")},
                                   {"RemoveFile", Variant("x.nfo")}, {"strLeachName", Variant("_tag")},
                                   {"strReplace", Variant("a|b")}});
  site.softRequest("", [&](soft::SoftCollection& sc) {
    sc.ReadSoftItem(Variant(id));
    EXPECT_EQ(sc.ClassID, 7);
    EXPECT_EQ(sc.IsDown, 1);
    EXPECT_EQ(sc.downid, 3);
    EXPECT_EQ(sc.MaxAddress, 2);
    EXPECT_EQ(sc.AutoClass, 1);
    EXPECT_EQ(sc.PathForm, 8);
    EXPECT_EQ(sc.SaveFilePath, "/soft/files/");
    EXPECT_EQ(sc.AutoRename, 1);
    EXPECT_EQ(sc.IsNowTime, 1);
    EXPECT_EQ(sc.AllHits, 999);
    EXPECT_EQ(sc.star, 4);
    EXPECT_EQ(sc.RemoteListUrl, "http://a.example/l");
    EXPECT_EQ(sc.downpage, 1);
    EXPECT_EQ(sc.RetuneClass, "甲|乙");
    EXPECT_EQ(sc.RemoveFile, "x.nfo");
    EXPECT_EQ(sc.strLeachName, "_tag");
    EXPECT_EQ(sc.strReplace, "a|b");
  });
}

// zipSwitch is the host's archive switch for the request, and each Variant is stored as given,
// including NULL.
struct ItemCase {
  const char* name;
  bool zipSwitch;
  Variant removeFile;
  Variant leachName;
  const char* expectedRemoveFile;
  const char* expectedLeachName;
};
void PrintTo(const ItemCase& c, std::ostream* os) { *os << c.name; }

class SoftItemNullsTest : public ::testing::TestWithParam<ItemCase> {
 protected:
  SoftSite site;
};

// A NULL RemoveFile reads as an empty string. With the switch off, strLeachName is dropped while
// RemoveFile is kept.
TEST_P(SoftItemNullsTest, ArchiveFields) {
  const auto& c = GetParam();
  const int32_t id = site.addItem({{"RemoveFile", c.removeFile}, {"strLeachName", c.leachName}});
  site.softRequest(
      "",
      [&](soft::SoftCollection& sc) {
        sc.ReadSoftItem(Variant(id));
        EXPECT_EQ(sc.RemoveFile, c.expectedRemoveFile);
        EXPECT_EQ(sc.strLeachName, c.expectedLeachName);
      },
      c.zipSwitch);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SoftItemNullsTest,
    ::testing::Values(ItemCase{"null_remove_file_stays_empty", true, Variant::null(), Variant::null(), "", ""},
                      ItemCase{"stored_values", true, Variant("a.nfo|b.url"), Variant("_x"), "a.nfo|b.url", "_x"},
                      ItemCase{"switch_off_drops_leach_name", false, Variant("a.nfo"), Variant("_x"), "a.nfo", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// A stored 0 or 6 is replaced by a drawn value, so only the range 1–5 is checked. Values 1 through
// 5 are kept unchanged.
TEST_P(SoftModelTest, StarOutsideOneToFiveDrawsARating) {
  for (int stored : {0, 6}) {
    const int32_t id = site.addItem({{"star", Variant(int32_t(stored))}});
    site.softRequest("", [&](soft::SoftCollection& sc) {
      sc.ReadSoftItem(Variant(id));
      EXPECT_GE(sc.star, 1) << stored;
      EXPECT_LE(sc.star, 5) << stored;
    });
  }
  for (int stored = 1; stored <= 5; ++stored) {
    const int32_t id = site.addItem({{"star", Variant(int32_t(stored))}});
    site.softRequest("", [&](soft::SoftCollection& sc) {
      sc.ReadSoftItem(Variant(id));
      EXPECT_EQ(sc.star, stored);
    });
  }
}

// The first request caches the item under "SoftItem" plus its id. The UPDATE, which has no WHERE
// but only one row exists, is not seen until DelCahe removes that entry, and only the third
// request reads the new address.
TEST_P(SoftModelTest, CachedItemIsServedUntilItsEntryGoes) {
  const int32_t id = site.addItem({{"RemoteListUrl", Variant("http://a.example/old")}});
  site.softRequest("", [&](soft::SoftCollection& sc) { sc.ReadSoftItem(Variant(id)); });
  site.collection->Execute("UPDATE QX_SoftItem SET RemoteListUrl='http://a.example/new'");
  site.softRequest("", [&](soft::SoftCollection& sc) {
    sc.ReadSoftItem(Variant(id));
    EXPECT_EQ(sc.RemoteListUrl, "http://a.example/old");
    sc.toolkit().DelCahe(Variant("SoftItem" + std::to_string(id)));
  });
  site.softRequest("", [&](soft::SoftCollection& sc) {
    sc.ReadSoftItem(Variant(id));
    EXPECT_EQ(sc.RemoteListUrl, "http://a.example/new");
  });
}

INSTANTIATE_TEST_SUITE_P(Engines, SoftModelTest, bothEngines(), engineName);

}  // namespace
}  // namespace tv::test
