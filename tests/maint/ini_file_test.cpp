// clsIniFile and TFileIO: reads with their fixed texts, writes through a whole-file rename,
// names without letter case, first match wins, trimmed values, key lists, and path parts.
#include "maint/ini_file.h"

#include <gtest/gtest.h>

#include "maint/file_io.h"
#include "platform/automation/convert.h"
#include "platform/automation/registry.h"
#include "platform/fs/fs.h"
#include "toolkit/temp_site.h"
#include "toolkit/vbprocess.h"

namespace tv::maint {
namespace {

// Each test points the object at the site path /conf/site.ini and creates the conf folder but no
// file, so reads start from a missing file.
class IniFile : public testing::Test {
 protected:
  void SetUp() override { ini.setIniPath("/conf/site.ini"); fs::createDirectory(site.physical("conf")); }
  test::TempSite site;
  clsIniFile ini;
};

// Reads return fixed texts rather than empty ones. A missing file or key gives "unknown value", a
// key whose value is empty gives "Unknown section or key", and GetIniKey gives "" for a missing
// key.
TEST_F(IniFile, ReadsWithTheirTexts) {
  EXPECT_EQ(ini.GetSetting("main", "x"), "unknown value");  // no file yet
  // SaveSetting returns 1 on success, and the value reads back with its surrounding spaces
  // trimmed.
  EXPECT_EQ(ini.SaveSetting("Main", "Name", "  quorin  "), 1);
  EXPECT_EQ(ini.SaveSetting("main", "Empty", ""), 1);
  EXPECT_EQ(ini.GetSetting("MAIN", "name"), "quorin");
  EXPECT_EQ(ini.GetSetting("main", "missing"), "unknown value");
  EXPECT_EQ(ini.GetSetting("main", "empty"), "Unknown section or key");
  EXPECT_EQ(ini.GetIniKey("main", "missing"), "");
  EXPECT_EQ(ini.SaveSetting("main", "long", std::string(300, 'v')), 1);
  // GetSetting returns at most 254 of the 300 stored characters, while GetIniKey returns the whole
  // value.
  EXPECT_EQ(ini.GetSetting("main", "long").size(), 254u);
  EXPECT_EQ(ini.GetIniKey("main", "long").size(), 300u);
}

// Both [A] and [a] match section "a", and both k and K match key "k". The first of each in the
// file wins, so the read gives "one".
TEST_F(IniFile, FirstMatchWinsAndWritesKeepTheRest) {
  site.folder.write("conf/site.ini", "; note\r\n[A]\r\nk = one\r\nK=two\r\n\r\n[b]\r\nx=1\r\n[a]\r\nk=three\r\n");
  EXPECT_EQ(ini.GetSetting("a", "k"), "one");
  // A new key goes after the last key of the first matching section, before its blank line. Every
  // other line, including the comment and the CRLF endings, stays as it was.
  EXPECT_EQ(ini.SaveSetting("a", "new", "n"), 1);
  // Replacing rewrites the first matching line as key=value with the key as given, so "k = one"
  // becomes "K=changed".
  EXPECT_EQ(ini.SaveSetting("a", "K", "changed"), 1);
  EXPECT_EQ(fs::readFile(site.physical("conf/site.ini")).value_or(""),
            "; note\r\n[A]\r\nK=changed\r\nK=two\r\nnew=n\r\n\r\n[b]\r\nx=1\r\n[a]\r\nk=three\r\n");
  // Deleting the first k in [A] leaves K=two as the first match.
  ini.DeleteKey("A", "k");
  EXPECT_EQ(ini.GetSetting("a", "k"), "two");
  ini.DeleteSection("B");
  EXPECT_EQ(ini.GetSetting("b", "x"), "unknown value");
  for (const auto& e : fs::list(site.physical("conf"))) EXPECT_EQ(e.name, "site.ini");  // no temporary file left
}

// GetSection returns the key count and fills the list with an empty entry at index 0, followed by
// the keys in file order. An unknown section returns 0 and leaves only that empty entry.
TEST_F(IniFile, SectionKeys) {
  for (const char* k : {"a1", "b", "c2"}) ini.SaveSetting("s", k, "v");
  std::vector<std::string> keys;
  EXPECT_EQ(ini.GetSection("s", keys), 3);
  EXPECT_EQ(keys, (std::vector<std::string>{"", "a1", "b", "c2"}));
  EXPECT_EQ(ini.GetSection("none", keys), 0);
  EXPECT_EQ(keys, std::vector<std::string>{""});
  auto obj = std::make_shared<clsIniFile>();
  // The path is set as a property by name. GetSection then fills the second argument with an
  // array, where index 3 holds the third key because of the leading empty entry.
  obj->let("INIFilePath", Variant("/conf/site.ini"));
  Args args{Variant("s"), Variant()};
  EXPECT_EQ(toLong(obj->invoke("GetSection", CallKind::Method, args)), 3);
  EXPECT_EQ(toText(args[1].asArray()->at(3)), "c2");
}

TEST_F(IniFile, RefusedPathsAndDefault) {
  // A path that climbs out of the site is refused: the stored path becomes empty and writes return
  // 0.
  ini.setIniPath("/../../etc/x.ini");
  EXPECT_EQ(ini.iniPath(), "");
  EXPECT_EQ(ini.SaveSetting("a", "b", "c"), 0);
  // Without an explicit path, the object uses quorin.ini in the folder named by TOLVAMER_SHARE, so
  // the variable must be set before the object is built.
  setenv("TOLVAMER_SHARE", site.physical("conf").c_str(), 1);
  EXPECT_EQ(clsIniFile().iniPath(), site.physical("conf/quorin.ini"));
  // Unset so later tests do not inherit the default folder.
  unsetenv("TOLVAMER_SHARE");
}

// Each section, key or value here could put a new line, section or key into the file. SaveSetting
// must return 0, leave the file byte for byte as it was, and keep the old value readable.
TEST_F(IniFile, WritesThatWouldAddLinesChangeNothing) {
  const std::string before = "[w]\r\nk=old\r\n";
  struct Case {
    const char* name;
    std::string section, key, value;
  };
  for (const Case& c : {
           Case{"CR LF in the value", "w", "k", "v\r\n[inj]\r\nx=1"},
           Case{"LF alone in the value", "w", "k", "v\n[inj]\nx=1"},
           Case{"CR alone in the value", "w", "k", "v\r[inj]\rx=1"},
           Case{"line break in the key", "w", "k\r\n[inj]\r\nx", "1"},
           Case{"line break in the section", "w]\r\n[inj", "x", "1"},
           Case{"NUL in the value", "w", "k", std::string("v\0x=1", 5)},
           Case{"= in the key", "w", "x=1", "v"},
           Case{"a key that closes as a section", "w", "[inj", "x]"},
       }) {
    // The file is rewritten for each case so that no case sees what an earlier one wrote.
    site.folder.write("conf/site.ini", before);
    EXPECT_EQ(ini.SaveSetting(c.section, c.key, c.value), 0) << c.name;
    EXPECT_EQ(fs::readFile(site.physical("conf/site.ini")).value_or(""), before) << c.name;
    EXPECT_EQ(ini.GetSetting("inj", "x"), "unknown value") << c.name;
    EXPECT_EQ(ini.GetSetting("w", "x"), "unknown value") << c.name;
    EXPECT_EQ(ini.GetSetting("w", "k"), "old") << c.name;
  }
}

TEST_F(IniFile, ReadsDropNulBytes) {
  using namespace std::string_literals;
  // The s suffix keeps the embedded NULs; a plain literal would end at the first one.
  site.folder.write("conf/site.ini", "[s]\r\nk=a\0b\0\r\nz=\0\r\n"s);
  struct Case {
    const char* name;
    std::string key, setting, iniKey;
  };
  for (const Case& c : {Case{"NULs inside a value", "k", "ab", "ab"},
                        Case{"a value of NULs only", "z", "Unknown section or key", ""}}) {
    // NUL bytes are dropped from values as they are read. "a\0b\0" reads as "ab", and a value of
    // NULs alone reads like an empty value.
    EXPECT_EQ(ini.GetSetting("s", c.key), c.setting) << c.name;
    EXPECT_EQ(ini.GetIniKey("s", c.key), c.iniKey) << c.name;
  }
}

// As a host page uses it: created by ProgID inside the request, with no other object having
// filled this thread's page slots, and still mapping through its page after another object
// of the page came and went (emptying the shared Server slot).
TEST(IniFileInAHostPage, ReadsInsideTheSiteOnly) {
  // Each case sets INIFilePath through the page and reads s/k. Site paths, page-relative paths and
  // physical paths inside the site reach conf/a.ini. A path outside the site reads as "unknown
  // value", the same as a missing file.
  registerClsIniFile();
  host::resetThreadState();
  test::TempFolder site, outside;
  fs::createDirectory(site / "conf");
  fs::createDirectory(site / "admin");
  site.write("conf/a.ini", "[s]\r\nk=inside\r\n");
  outside.write("a.ini", "[s]\r\nk=outside\r\n");
  page::MemoryHost host;
  host.setSiteRoot(site.path());
  struct Case {
    const char* name;
    std::string path, value;
  };
  for (const Case& c : {Case{"site path", "/conf/a.ini", "inside"},
                        Case{"relative to the page", "../conf/a.ini", "inside"},
                        Case{"physical path inside the site", site / "conf/a.ini", "inside"},
                        Case{"physical path outside the site", outside / "a.ini", "unknown value"},
                        Case{"climbing out", "/../../a.ini", "unknown value"}}) {
    std::string value;
    host.newRequest();
    host.run([&] {
      auto ini = CreateObject("Tolvamer.clsIniFile");
      { toolkit::VBProcess other; }
      ini->let("INIFilePath", Variant(c.path));
      value = toText(ini->call("GetSetting", {Variant("s"), Variant("k")}));
    });
    EXPECT_EQ(value, c.value) << c.name;
  }
  host::resetThreadState();
}

// The name is what follows the last slash, and the extension is what follows the last dot of that
// name. So "/x.d/y" has no extension, "y.tar.gz" gives "gz", and a trailing dot gives an empty
// extension.
TEST(FileIO, PathParts) {
  struct Case { const char* path; const char* name; const char* ext; };
  for (const Case& c : {Case{"/x/y.rar", "y.rar", "rar"}, Case{"/x.d/y", "y", ""}, Case{"/x/", "", ""},
                        Case{"y.tar.gz", "y.tar.gz", "gz"}, Case{"/x/y.", "y.", ""}}) {
    EXPECT_EQ(TFileIO::FileNameOfPath(c.path), c.name) << c.path;
    EXPECT_EQ(TFileIO::FileExtOfPath(c.path), c.ext) << c.path;
  }
}

}  // namespace
}  // namespace tv::maint
