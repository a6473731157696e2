// RedoZipFile: the re-pack of every kind of source, its failure codes, the cleaning, readme
// and renaming steps, RAR packing through a stand-in archiver, and a working folder that can
// never reach the source, the target folder or anything outside the site.
#include "archive/redo_zip_file.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "archive/zip_maker.h"
#include "platform/automation/convert.h"
#include "platform/automation/registry.h"
#include "platform/fs/fs.h"
#include "toolkit/temp_site.h"
#include "toolkit/vbprocess.h"

namespace tv::archive {
namespace {

// Builds the full path of a RAR sample below the fixtures folder whose location the build passes
// in as TV_FIXTURES.
std::string sample(const std::string& name) { return std::string(TV_FIXTURES) + "/rar/" + name; }
// Fixed-seed linear congruential generator taking the top byte of each state, so every run yields
// the same bytes while they vary enough not to look like a run of zeros.
std::string noise(size_t n) {
  std::string s(n, '\0');
  uint32_t x = 12345;
  for (char& c : s) c = static_cast<char>((x = x * 1103515245 + 12345) >> 24);
  return s;
}

class Repack : public testing::Test {
 protected:
  // UnzipPath and SavePath are site paths with leading and trailing slashes; ZipTimeout and
  // LeastSize at 0 remove the time and minimum-size conditions so only what a test sets takes
  // effect.
  void SetUp() override {
    for (const char* f : {"down", "soft", "readme"}) fs::createDirectory(site.physical(f));
    redo.UnzipPath = "/work/";
    redo.SavePath = "/soft/";
    redo.ZipTimeout = 0;
    redo.LeastSize = 0;
  }
  // Physical path of a file in the site's down folder, where every test places its source.
  std::string down(const std::string& name) const { return site.physical("down/" + name); }
  // readZip lists regular files only, so folders in the re-packed archive never show up; sorting
  // makes the order independent of how the archive was written.
  std::vector<std::string> packedNames(const std::string& archive) const {
    std::vector<std::string> names;
    for (const auto& [n, d] : test::readZip(site.physical("soft/" + archive))) names.push_back(n);
    std::sort(names.begin(), names.end());
    return names;
  }
  // Every file below the site root (relative paths), sorted.
  std::vector<std::string> siteFiles() const {
    // Returns paths relative to the site root, so a test can look for a name anywhere in the site
    // without knowing where the temp site lies.
    std::vector<std::string> out;
    for (auto it = std::filesystem::recursive_directory_iterator(site.physical());
         it != std::filesystem::recursive_directory_iterator(); ++it)
      if (!it->is_directory()) out.push_back(std::filesystem::relative(it->path(), site.physical()).string());
    std::sort(out.begin(), out.end());
    return out;
  }
  test::TempSite site;
  // Holds the working folders that RehandleFile unpacks into; tests read it back to check that
  // nothing is left behind.
  test::TempWorkFolder work;
  // One object is reused across the steps of a test, so ErrCode and other settings carry over
  // unless a test resets them.
  RedoZipFile redo;
};

struct SourceCase {
  const char* name;
  std::string file;                                       // in /down/
  std::function<void(const std::string& path)> make;
  bool ok;
  // The ErrCode expected after the call; 0 on success.
  int16_t code;
  std::string newName;
  std::vector<std::string> content;                       // sorted names in the new archive
};

TEST_F(Repack, Sources) {
  // copyOf copies a RAR fixture to the source path; zipOf writes a zip with the given entries
  // there.
  auto copyOf = [](const std::string& s) { return [s](const std::string& p) { fs::copyFile(sample(s), p); }; };
  auto zipOf = [](std::vector<test::ZipEntry> e) { return [e](const std::string& p) { test::makeZip(p, e); }; };
  // Renaming follows the content: Soft.ZIP comes out as Soft.zip, a RAR named four.zip is unpacked
  // as RAR, the self-extracting exe is unpacked, and a plain exe or an iso is packed whole under
  // its own name; a .txt gives 8, and 99 bytes of content, an encrypted RAR or the zero bomb give
  // 4.
  std::vector<SourceCase> cases{
      {"ZipToZip", "Soft.ZIP", zipOf({{"a/x.bin", noise(300)}, {"b.txt", "b"}}), true, 0, "Soft.zip", {"a/x.bin", "b.txt"}},
      {"SfxUnpacked", "sfx.exe", copyOf("rar4-sfx.exe"), true, 0, "sfx.zip", {"test.txt", "testdir/test.txt", "testshortcut.lnk"}},
      {"PlainProgramPackedWhole", "prog.exe", [](const std::string& p) { fs::writeFileAtomic(p, noise(4096)); },
       true, 0, "prog.zip", {"prog.exe"}},
      {"RarNamedZip", "four.zip", copyOf("rar5-four-files.rar"), true, 0, "four.zip", {"test1.bin", "test2.bin", "test3.bin", "test4.bin"}},
      {"IsoPackedWhole", "disk.iso", [](const std::string& p) { fs::writeFileAtomic(p, noise(2048)); }, true, 0, "disk.zip", {"disk.iso"}},
      {"WrongType", "a.txt", [](const std::string& p) { fs::writeFileAtomic(p, noise(2048)); }, false, 8, "", {}},
      {"TooLittleContent", "small.zip", zipOf({{"a.txt", std::string(99, 'x')}}), false, 4, "", {}},
      {"EncryptedRar", "enc.rar", copyOf("rar4-encrypted.rar"), false, 4, "", {}},
      {"Bomb", "bomb.zip", [](const std::string& p) { fs::copyFile(std::string(TV_FIXTURES) + "/archive/zeros-1g.zip", p); }, false, 4, "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh object per case, so ErrCode and NewFileName from one case cannot pass for the next.
    RedoZipFile r;
    r.UnzipPath = "/work/";
    r.SavePath = "/soft/";
    r.ZipTimeout = 0;
    r.LeastSize = 0;
    // 4 << 20 is 4,194,304 bytes, which stops the 1 GiB bomb early and still lets every other case
    // through.
    r.limits.maxBytes = 4 << 20;
    c.make(down(c.file));
    EXPECT_EQ(r.RehandleFile("/down/" + c.file), c.ok);
    EXPECT_EQ(r.ErrCode, c.code);
    if (c.ok) {
      EXPECT_EQ(r.NewFileName, c.newName);
      EXPECT_EQ(r.FilePath, site.physical("soft/" + c.newName));
      EXPECT_EQ(packedNames(c.newName), c.content);
      EXPECT_FALSE(fs::exists(down(c.file)));  // DelSource
    } else {
      EXPECT_TRUE(fs::exists(down(c.file)));  // a failure keeps the source
    }
  }
  EXPECT_FALSE(fs::exists(site.physical("x.txt")));
}

// The same object is reused here, so each step sets or resets the field that would otherwise
// decide the result.
TEST_F(Repack, SizeAndPlaceChecks) {
  fs::writeFileAtomic(down("empty.zip"), "");
  redo.LeastSize = 100;
  // With LeastSize at 100, the empty file is refused on size with code 3 before anything else
  // about it is checked.
  EXPECT_FALSE(redo.RehandleFile("/down/empty.zip"));
  EXPECT_EQ(redo.ErrCode, 3);
  EXPECT_EQ(redo.Description(), "源文件超过限制大小，不能进行压缩操作！");
  redo.LeastSize = 0;
  // A source that does not exist gives code 2.
  EXPECT_FALSE(redo.RehandleFile("/down/missing.zip"));
  EXPECT_EQ(redo.ErrCode, 2);
  test::makeZip(down("x.zip"), {{"a.bin", noise(500)}});
  // An existing target gives code 1 unless UpdateZip is on, when the old archive is replaced by
  // the re-packed one.
  fs::writeFileAtomic(site.physical("soft/x.zip"), "old");
  EXPECT_FALSE(redo.RehandleFile("/down/x.zip"));
  EXPECT_EQ(redo.ErrCode, 1);
  redo.UpdateZip = true;
  EXPECT_TRUE(redo.RehandleFile("/down/x.zip"));
  EXPECT_EQ(packedNames("x.zip"), std::vector<std::string>{"a.bin"});
  // Reset by hand, since a failing call is not shown to clear the code left by an earlier one.
  redo.ErrCode = 0;
  EXPECT_FALSE(redo.RehandleFile("/down/x.txt"));
  // The message for a wrong extension names the accepted kinds: rar, zip, exe and iso.
  EXPECT_EQ(redo.Description(), "文件类型不对，本次操作失败！允许处理的文件类型有 rar|zip|exe|iso");
}

TEST_F(Repack, WorkingFolderStaysApartFromSourceTargetAndOutside) {
  // The working folder is UnzipPath's counterpart below the work folder: naming the source's
  // or the target's folder unpacks beside them, never into them.
  site.folder.write("down/keep.txt", "kept");
  site.folder.write("soft/keep.txt", "kept");
  struct Case {
    const char* name;
    std::string unzipPath;
    bool ok;
  } cases[] = {{"SourceFolder", "/down/", true}, {"TargetFolder", "/soft/", true}, {"SiteRoot", "/", false},
               {"OutsideTheSite", "/../../tmp/", false}, {"Empty", "", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh source each time, because a successful case deletes it.
    test::makeZip(down("x.zip"), {{"a.bin", noise(500)}});
    // Removing the target keeps a leftover archive from turning a case into code 1.
    fs::removeFile(site.physical("soft/x.zip"));
    redo.UnzipPath = c.unzipPath;
    redo.ErrCode = 0;
    EXPECT_EQ(redo.RehandleFile("/down/x.zip"), c.ok);
    // Each refused working folder (site root, above the site, empty) gives code 4, and the source
    // then stays in place.
    EXPECT_EQ(redo.ErrCode, c.ok ? 0 : 4);
    EXPECT_EQ(fs::exists(down("x.zip")), !c.ok);
    // The files placed beside the source and the target stay untouched even when UnzipPath names
    // those folders.
    EXPECT_EQ(fs::readFile(site.physical("down/keep.txt")).value_or(""), "kept");
    EXPECT_EQ(fs::readFile(site.physical("soft/keep.txt")).value_or(""), "kept");
  }
  // The call reports success for a pattern that climbs above the site, yet the file inside the
  // site is still there afterwards.
  EXPECT_TRUE(redo.DeleteFiles(site.physical("../*")));
  EXPECT_TRUE(fs::exists(site.physical("down/keep.txt")));
}

TEST_F(Repack, NothingUnpackedLiesInTheSiteOrStaysInTheWorkingFolder) {
  // A remote archive may hold a page with script; it is never served from the site's address,
  // and every call leaves its working folder empty, refused or not.
  const std::vector<test::ZipEntry> evil{{"tool/evil.html", "<script>alert(1)</script>" + noise(300)},
                                         {"tool/run.exe", noise(600)}};
  struct Case {
    const char* name;
    std::function<void(const std::string& path)> make;
    bool zipMode;
    int16_t code;
  } cases[] = {
      {"Repacked", [&](const std::string& p) { test::makeZip(p, evil); }, true, 0},
      {"RefusedBomb", [](const std::string& p) { fs::copyFile(std::string(TV_FIXTURES) + "/archive/zeros-1g.zip", p); },
       true, 4},
      {"RefusedTooLittle", [](const std::string& p) { test::makeZip(p, {{"evil.html", std::string(60, 'x')}}); }, true, 4},
      {"PackingFailed", [&](const std::string& p) { test::makeZip(p, evil); }, false, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RedoZipFile r;
    r.UnzipPath = "UpzipFile/temp1";
    r.SavePath = "/soft/";
    r.ZipTimeout = 0;
    r.LeastSize = 0;
    r.ZipMode = c.zipMode;
    // A folder that does not exist, so in RAR mode packing fails with code 5 after the source has
    // been unpacked.
    r.RarPath = site.physical("nowhere/");
    // 4 << 20 bytes stops the bomb while the small archives pass.
    r.limits.maxBytes = 4 << 20;
    fs::removeFile(site.physical("soft/a.zip"));
    c.make(down("a.zip"));
    EXPECT_EQ(r.RehandleFile("/down/a.zip"), c.code == 0);
    EXPECT_EQ(r.ErrCode, c.code);
    // Whether the call succeeds or is refused at any step, the working folder must be empty
    // afterwards.
    EXPECT_EQ(work.files(), std::vector<std::string>{});
    // No file named evil.html may remain anywhere under the site, in its working folder or
    // elsewhere.
    for (const auto& f : siteFiles()) EXPECT_EQ(f.find("evil.html"), std::string::npos) << f;
    EXPECT_FALSE(fs::exists(site.physical("admin/UpzipFile")));
    if (c.code == 0) {
      EXPECT_EQ(packedNames("a.zip"), (std::vector<std::string>{"tool/evil.html", "tool/run.exe"}))
          << "the archive still holds what it held";
    }
  }
}

TEST_F(Repack, KeepExistingGivesTheArchiveAFreeName) {
  struct Case {
    const char* name;
    bool updateZip;
  } cases[] = {{"UpdateZipOff", false}, {"UpdateZipOn", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Written again each iteration so the check at the end proves this run left it alone.
    fs::writeFileAtomic(site.physical("soft/x.zip"), "another program's archive");
    test::makeZip(down("x.zip"), {{"a.bin", noise(500)}});
    redo.UpdateZip = c.updateZip;
    // With KeepExisting on, the new archive gets another name whatever UpdateZip says, and the
    // existing x.zip keeps its content.
    redo.KeepExisting = true;
    redo.ErrCode = 0;
    ASSERT_TRUE(redo.RehandleFile("/down/x.zip")) << redo.ErrCode;
    EXPECT_NE(redo.NewFileName, "x.zip");
    EXPECT_EQ(redo.FilePath, site.physical("soft/" + redo.NewFileName));
    EXPECT_EQ(packedNames(redo.NewFileName), std::vector<std::string>{"a.bin"});
    EXPECT_EQ(fs::readFile(site.physical("soft/x.zip")).value_or(""), "another program's archive");
  }
}

TEST_F(Repack, CleansAddsReadmesAndRenamesTheTopFolder) {
  // The readme that ReadmePath and ReadmeFile name, to be added to the new archive.
  site.folder.write("readme/本站说明.txt", "readme");
  test::makeZip(down("tool.zip"), {{"tool [site]/bin/x.bin", noise(400)},
                                   {"tool [site]/下载说明.txt", "ad"},
                                   {"tool [site]/下载说明.dat", "kept: not a removed kind"},
                                   {"tool [site]/info.NFO", "nfo"},
                                   {"tool [site]/bin/deep/keep.txt", "k"}});
  redo.ReadmePath = "/readme/";
  redo.ReadmeFile = "本站说明.txt";
  redo.FilterName = "|[site]";
  redo.setFilePrefix("My Tool*");
  // setFilePrefix drops the space and the asterisk, leaving MyTool.
  EXPECT_EQ(redo.FilePrefix, "MyTool");
  ASSERT_TRUE(redo.RehandleFile("/down/tool.zip")) << redo.ErrCode;
  // In the expected list the filtered text in the top folder's name is replaced by the prefix, the
  // .txt advert and the .NFO file are gone, the .dat of the same name stays, and the readme
  // appears both at the top and inside the top folder.
  EXPECT_EQ(packedNames("tool.zip"),
            (std::vector<std::string>{"tool MyTool/bin/deep/keep.txt", "tool MyTool/bin/x.bin",
                                      "tool MyTool/下载说明.dat", "tool MyTool/本站说明.txt", "本站说明.txt"}));
}

TEST_F(Repack, RarPackingRunsTheArchiverWithItsArguments) {
  std::string log = site.physical("args.log");
  std::string script = site.folder.write("rar",
      "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + log + "'\n"
      "for a in \"$@\"; do prev=$last; last=$a; done\nprintf packed > \"$prev\"\n");
  ::chmod(script.c_str(), 0755);
  test::makeZip(down("a.zip"), {{"x.bin", noise(500)}});
  redo.ZipMode = false;
  // The archiver is looked up as rar inside RarPath, here the site root where the script lies.
  redo.RarPath = site.physical("");
  redo.ExegesisFile = "/readme/comment.txt";
  ASSERT_TRUE(redo.RehandleFile("/down/a.zip")) << redo.lastMessage();
  EXPECT_EQ(redo.NewFileName, "a.rar");
  // The comment file is passed as a physical path after -z, and the last two arguments are the
  // target archive and the working folder.
  EXPECT_EQ(fs::readFile(log).value_or(""), "a\n-r\n-k\n-s\n-m3\n-df\n-z" + site.physical("readme/comment.txt") + "\n-ep1\n-as\n" +
                                                 site.physical("soft/a.rar") + "\n" + work.physical("work/") + "\n");

  test::makeZip(down("b.zip"), {{"x.bin", noise(500)}});
  redo.RarPath = site.physical("nowhere/");
  // With no archiver at that path the call fails with code 5, and the message names the path that
  // was tried.
  EXPECT_FALSE(redo.RehandleFile("/down/b.zip"));
  EXPECT_EQ(redo.ErrCode, 5);
  EXPECT_NE(redo.lastMessage().find(site.physical("nowhere/rar")), std::string::npos);
}

TEST_F(Repack, ByNameSettersAndUtilities) {
  auto obj = std::make_shared<RedoZipFile>();
  // Assigning by name trims spaces, turns backslashes into slashes, collapses the doubles and adds
  // a trailing slash.
  obj->let("SavePath", Variant(" \\soft\\\\new "));
  EXPECT_EQ(obj->SavePath, "/soft/new/");
  // An empty value restores the default instead of clearing the list.
  obj->let("RemoveFile", Variant(""));
  EXPECT_EQ(obj->RemoveFile, RedoZipFile::kDefaultRemoveFile);
  // Unlike setFilePrefix, which dropped unwanted characters, this value ends as an empty prefix.
  obj->let("FilePrefix", Variant("a?"));
  EXPECT_EQ(obj->FilePrefix, "");
  EXPECT_EQ(toText(obj->get("Version")), "1.1.1282");
  EXPECT_EQ(toText(obj->call("ChkPath", {Variant(" /a/b// ")})), "/a/b");
  EXPECT_EQ(toText(obj->call("FormatFileSize", {Variant(1536.0)})), "1.50KB (1,536 Bytes)");
  site.folder.write("down/f.bin", std::string(1536, 'x'));
  // Mode 0 returns bytes; mode 1 returns kilobytes rounded, 1536 / 1024 = 1.5 rounded up to 2.
  EXPECT_EQ(toLong(obj->call("FindFileSize", {Variant("/down/f.bin"), Variant(int16_t{0})})), 1536);
  EXPECT_EQ(toLong(obj->call("FindFileSize", {Variant("/down/f.bin"), Variant(int16_t{1})})), 2);  // 1.50 → 2
  EXPECT_EQ(toDouble(obj->call("GetFolderSize", {Variant("/down")})), 1536.0);
  // Only a true value such as TRUE counts; yes is read as false.
  EXPECT_TRUE(toBool(obj->call("ChkBoolean", {Variant("TRUE")})));
  EXPECT_FALSE(toBool(obj->call("ChkBoolean", {Variant("yes")})));
}

// As a host page uses it: created by ProgID inside the request, with no other object having
// filled this thread's page slots, and still mapping through its page after another object
// of the page came and went (emptying the shared Server slot).
TEST(RepackInAHostPage, ActsInsideTheSiteOnly) {
  // Registers the ProgID that CreateObject resolves below.
  registerRedoZipFile();
  // Clears this thread's page slots, so the object starts as the header comment describes; the
  // reset at the end keeps the state from reaching later tests.
  host::resetThreadState();
  test::TempFolder site, outside;
  for (const char* f : {"down", "soft"}) fs::createDirectory(site / f);
  ASSERT_TRUE(test::makeZip(site / "down/Tool.zip", {{"tool/x.bin", noise(300)}}));
  outside.write("o.bin", "outside");
  page::MemoryHost host;
  host.setSiteRoot(site.path());
  struct Case {
    const char* name;
    std::function<Variant(Dispatch&)> call;
    Variant result;
    std::string present, absent;  // files that must (not) exist afterwards
  };
  // Every property is set by name through the dispatch interface; DelSource is off so the source
  // stays for the copy cases.
  auto repack = [](Dispatch& z) {
    z.let("ZipMode", Variant(true));
    z.let("ZipTimeout", Variant(int32_t{0}));
    z.let("LeastSize", Variant(int32_t{0}));
    z.let("UnzipPath", Variant("/work/"));
    z.let("SavePath", Variant("/soft/"));
    z.let("DelSource", Variant(false));
    return z.call("RehandleFile", {Variant("/down/Tool.zip")});
  };
  std::vector<Case> cases{
      {"a re-pack of a file inside the site", repack, Variant(true), site / "soft/Tool.zip", ""},
      {"a copy inside the site",
       [](Dispatch& z) { return z.call("CopyToFile", {Variant("/down/Tool.zip"), Variant("/soft/copy.zip")}); },
       Variant(true), site / "soft/copy.zip", ""},
      {"a copy from outside the site",
       [&](Dispatch& z) { return z.call("CopyToFile", {Variant(outside / "o.bin"), Variant("/soft/o.bin")}); },
       Variant(false), "", site / "soft/o.bin"},
      {"a copy to outside the site",
       [&](Dispatch& z) { return z.call("CopyToFile", {Variant("/down/Tool.zip"), Variant(outside / "t.zip")}); },
       Variant(false), "", outside / "t.zip"},
  };
  for (const auto& c : cases) {
    Variant result;
    // Each case runs as its own request on the same host and site root.
    host.newRequest();
    host.run([&] {
      // The object and the short-lived VBProcess exist only inside this request.
      auto z = CreateObject("Tolvamer.RedoZipFile");
      { toolkit::VBProcess other; }
      result = c.call(*z);
    });
    // Only the truth of the result is compared, so the variant types of the two values need not
    // match.
    EXPECT_EQ(toBool(result), toBool(c.result)) << c.name;
    if (!c.present.empty()) {
      EXPECT_TRUE(fs::exists(c.present)) << c.name;
    }
    if (!c.absent.empty()) {
      EXPECT_FALSE(fs::exists(c.absent)) << c.name;
    }
  }
  host::resetThreadState();
}

}  // namespace
}  // namespace tv::archive
