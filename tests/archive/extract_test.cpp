// The libarchive extractor: archives from remote sites never write outside the target folder,
// bombs stop at the caps, a failing entry leaves no file, and the RAR samples unpack.
#include "archive/extract.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "archive/rar_extract.h"
#include "archive/zip_maker.h"
#include "platform/fs/fs.h"
#include "support/temp_folder.h"

namespace tv::archive {
namespace {

// Builds the full path of a RAR sample below the fixtures folder whose location the build passes
// in as TV_FIXTURES.
std::string sample(const std::string& name) { return std::string(TV_FIXTURES) + "/rar/" + name; }

struct SafePathCase {
  const char* name;
  std::string entry;
  std::string expected;  // "" refused
};

class SafeEntryPath : public testing::TestWithParam<SafePathCase> {};

// Each case passes its entry name through safeEntryPath and expects either the normalised relative
// path or an empty string for a refused one; the name generator at the end gives each case its own
// test name, so a failure reports which case it was.
TEST_P(SafeEntryPath, Confines) { EXPECT_EQ(safeEntryPath(GetParam().entry), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(
    Archive, SafeEntryPath,
    testing::Values(SafePathCase{"Plain", "a/b.txt", "a/b.txt"}, SafePathCase{"Backslashes", "a\\b.txt", "a/b.txt"},
                    SafePathCase{"DotsAndDoubles", "./a//b/./c", "a/b/c"}, SafePathCase{"Absolute", "/etc/passwd", ""},
                    SafePathCase{"AbsoluteBackslash", "\\etc\\passwd", ""}, SafePathCase{"Drive", "C:x.txt", ""},
                    SafePathCase{"Climbs", "../x", ""}, SafePathCase{"ClimbsInside", "a/../../x", ""},
                    SafePathCase{"ClimbsBackslash", "a\\..\\x", ""}, SafePathCase{"Empty", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

class Extract : public testing::Test {
 protected:
  // Each call writes to the same in.zip, replacing the archive of an earlier call; EXPECT_TRUE is
  // used because a gtest ASSERT cannot return from a function that returns a value.
  std::string zip(const std::vector<test::ZipEntry>& entries) {
    std::string p = tmp / "in.zip";
    EXPECT_TRUE(test::makeZip(p, entries));
    return p;
  }
  // Only a path: some tests create it first and others leave it to extractArchive.
  std::string out() const { return tmp / "out"; }
  test::TempFolder tmp;
};

// Of the seven entries, only good/a.txt and the plain etc/passwd may be written; the absolute
// name, both climbs and both links are skipped (5), even the link whose target lies inside the
// folder.
TEST_F(Extract, EvilEntriesAreSkippedAndNothingLandsOutside) {
  fs::createDirectory(tmp / "out");
  std::string outsideMarker = tmp / "escaped.txt";
  auto p = zip({{"good/a.txt", "hello"},
                {"/tmp/abs-" + std::to_string(::getpid()) + ".txt", "x"},
                {"../escaped.txt", "x"},
                {"good/../../escaped.txt", "x"},
                test::ZipEntry::link("etc", "/etc"),
                test::ZipEntry::link("inside-link", "good/a.txt"),
                {"etc/passwd", "through the link"}});
  ExtractReport r = extractArchive(p, out(), {});
  EXPECT_EQ(r.status, ExtractStatus::Ok) << r.messages;
  EXPECT_EQ(r.filesWritten, 2);  // good/a.txt and etc/passwd as a plain file in a real folder
  EXPECT_EQ(r.skipped, 5);
  EXPECT_EQ(fs::readFile(out() + "/good/a.txt").value_or(""), "hello");
  EXPECT_FALSE(fs::exists(outsideMarker));
  EXPECT_FALSE(fs::exists("/tmp/abs-" + std::to_string(::getpid()) + ".txt"));
  struct stat st{};
  // lstat does not follow a link, so this sees what etc itself is: a real folder, made for
  // etc/passwd because the etc link was skipped.
  ASSERT_EQ(::lstat((out() + "/etc").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));  // a folder of our own, not the link to /etc
  EXPECT_FALSE(fs::exists(out() + "/inside-link"));
  EXPECT_NE(r.messages.find("skipping: ../escaped.txt (unsafe path)"), std::string::npos);
}

// A link placed in the target folder before extraction points back up to the temp root; writing
// through it would put planted.txt beside the out folder.
TEST_F(Extract, PlantedLinkInTheFolderIsNotFollowed) {
  fs::createDirectory(out());
  ASSERT_EQ(::symlink(tmp.path().c_str(), (out() + "/up").c_str()), 0);
  auto p = zip({{"up/planted.txt", "x"}});
  ExtractReport r = extractArchive(p, out(), {});
  // The whole run reports WriteFailed instead of following the link.
  EXPECT_EQ(r.status, ExtractStatus::WriteFailed);
  EXPECT_FALSE(fs::exists(tmp / "planted.txt"));
}

TEST_F(Extract, GigabyteOfZerosStopsAtTheByteCapWithoutAFile) {
  // 1 << 30 is 1,073,741,824 bytes, so the default cap stops this archive even without the smaller
  // cap set below.
  EXPECT_LT(ExtractLimits{}.maxBytes, uint64_t{1} << 30);  // the default refuses this bomb too
  std::string p = std::string(TV_FIXTURES) + "/archive/zeros-1g.zip";
  ExtractOptions o;
  // 8 << 20 is 8,388,608 bytes, so extraction stops early in the single large entry.
  o.limits.maxBytes = 8 << 20;
  ExtractReport r = extractArchive(p, out(), o);
  EXPECT_EQ(r.status, ExtractStatus::CapExceeded);
  EXPECT_FALSE(fs::exists(out() + "/zeros.bin"));
  // rfind with position 0 matches only at the start, so this fails for any name left in the folder
  // that begins with .tvx.
  for (const auto& e : fs::list(out())) EXPECT_EQ(e.name.rfind(".tvx.", 0), std::string::npos) << e.name;
}

TEST_F(Extract, EntryCap) {
  std::vector<test::ZipEntry> many;
  // Twenty one-byte entries, twice the cap of ten set below, so the entry count alone triggers
  // CapExceeded.
  for (int i = 0; i < 20; ++i) many.push_back({"f" + std::to_string(i), "x"});
  ExtractOptions o;
  o.limits.maxEntries = 10;
  EXPECT_EQ(extractArchive(zip(many), out(), o).status, ExtractStatus::CapExceeded);
}

TEST_F(Extract, NotAnArchive) {
  std::string p = tmp.write("x.zip", "just text, no archive");
  EXPECT_EQ(extractArchive(p, out(), {}).status, ExtractStatus::NotAnArchive);
  // A missing file gives the same status as a file that is not an archive.
  EXPECT_EQ(extractArchive(tmp / "missing.zip", out(), {}).status, ExtractStatus::NotAnArchive);
}

// A zip of stored entries written byte by byte, so that a name can be given in any bytes
// with or without the UTF-8 mark (general purpose flag bit 11).
struct RawEntry {
  std::string name;  // as stored
  // Sets general purpose bit 11 (0x0800) in both the local and the central header of the entry.
  bool utf8Flag;
  std::string data;
};

// Standard reflected CRC-32 as zip uses it; 0u - (crc & 1u) is all ones when the low bit is set
// and zero otherwise, so the polynomial is XORed in without a branch.
uint32_t crc32Of(std::string_view data) {
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char c : data) {
    crc ^= c;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// Lays out each entry's local header and data in body and its central record in central, then
// appends the central directory and the end record; every field goes in little-endian through le.
std::string rawZip(const std::vector<RawEntry>& entries) {
  auto le = [](std::string& out, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  std::string body, central;
  for (const auto& e : entries) {
    // Taken before the local header is written, so the central record points at the start of that
    // header.
    const uint32_t offset = static_cast<uint32_t>(body.size());
    const uint32_t crc = crc32Of(e.data), size = static_cast<uint32_t>(e.data.size());
    const uint16_t flags = e.utf8Flag ? 0x0800 : 0;
    // Local header: signature, version needed 20, flags, method 0 (stored, no compression), then
    // the two time fields.
    le(body, 0x04034b50, 4), le(body, 20, 2), le(body, flags, 2), le(body, 0, 2), le(body, 0, 2), le(body, 0x21, 2);
    // Compressed and uncompressed sizes are written as the same value because the data is stored
    // as is.
    le(body, crc, 4), le(body, size, 4), le(body, size, 4), le(body, static_cast<uint32_t>(e.name.size()), 2);
    le(body, 0, 2);
    // No data descriptor follows, so the sizes and CRC in the header are the only ones a reader
    // sees.
    body += e.name + e.data;
    // Central record: signature, version made by and version needed, flags and method 0, matching
    // the local header.
    le(central, 0x02014b50, 4), le(central, 20, 2), le(central, 20, 2), le(central, flags, 2), le(central, 0, 2);
    le(central, 0, 2), le(central, 0x21, 2), le(central, crc, 4), le(central, size, 4), le(central, size, 4);
    le(central, static_cast<uint32_t>(e.name.size()), 2), le(central, 0, 2), le(central, 0, 2), le(central, 0, 2);
    // Internal and external attributes are zero; the last field is the offset recorded before this
    // entry's local header.
    le(central, 0, 2), le(central, 0, 4), le(central, offset, 4);
    central += e.name;
  }
  // The central directory starts right after the last entry's data, which is why its offset in the
  // end record is body.size().
  std::string out = body + central;
  // End record: signature, both disk numbers 0, and the entry count twice (this disk and in
  // total).
  le(out, 0x06054b50, 4), le(out, 0, 2), le(out, 0, 2), le(out, static_cast<uint32_t>(entries.size()), 2);
  le(out, static_cast<uint32_t>(entries.size()), 2), le(out, static_cast<uint32_t>(central.size()), 4);
  le(out, static_cast<uint32_t>(body.size()), 4), le(out, 0, 2);
  return out;
}

// Names packed on a Chinese system carry no UTF-8 mark and are GBK bytes: they are written as
// the characters they stand for. Marked and plain ASCII names stay as they are.
TEST_F(Extract, NamesWithoutTheUtf8MarkAreReadAsGbk) {
  struct Row {
    const char* name;
    RawEntry entry;
    std::string written;
  } rows[] = {
      {"GbkUnmarked", {"\xD6\xD0\xCE\xC4.txt", false, "gbk"}, "中文.txt"},
      {"GbkFolderUnmarked", {"\xC8\xED\xBC\xFE/\xCB\xB5\xC3\xF7.txt", false, "dir"}, "软件/说明.txt"},
      {"Utf8Marked", {"\xE4\xB8\xAD.txt", true, "utf8"}, "中.txt"},
      {"AsciiUnmarked", {"readme.txt", false, "ascii"}, "readme.txt"},
  };
  // All four rows go into one archive, so marked, unmarked and ASCII names are decoded in the same
  // run.
  std::vector<RawEntry> entries;
  for (const auto& r : rows) entries.push_back(r.entry);
  const std::string p = tmp.write("names.zip", rawZip(entries));
  ExtractReport r = extractArchive(p, out(), {});
  EXPECT_EQ(r.status, ExtractStatus::Ok) << r.messages;
  // value_or("<missing>") makes a file that was written under another name fail with a readable
  // value instead of an empty string.
  for (const auto& row : rows)
    EXPECT_EQ(fs::readFile(out() + "/" + row.written).value_or("<missing>"), row.entry.data) << row.name;
}

TEST(RarExtract, Samples) {
  struct Case {
    const char* file;
    int count;
    std::vector<std::string> present;
  };
  for (const Case& c : {Case{"rar4-basic.rar", 2, {"test.txt", "testdir/test.txt", "testemptydir"}},
                        Case{"rar5-four-files.rar", 4, {"test1.bin", "test4.bin"}},
                        Case{"rar4-sfx.exe", 3, {"test.txt", "testshortcut.lnk", "testdir/test.txt"}}}) {
    // Each sample gets its own temp folder, so files from one case cannot satisfy the checks of
    // another.
    test::TempFolder tmp;
    // RarExtract takes the archive, the target folder and a password (empty here), and returns how
    // many entries it extracted.
    EXPECT_EQ(RarExtract(sample(c.file), tmp / "out", ""), c.count) << c.file;
    for (const auto& p : c.present) EXPECT_TRUE(fs::exists(tmp / ("out/" + p))) << c.file << " " << p;
    EXPECT_FALSE(fs::exists(tmp / "out/testlink")) << c.file;  // links are skipped
  }
}

TEST(RarExtract, EncryptedEntryFailsAndLeavesNoFile) {
  test::TempFolder tmp;
  ExtractReport r;
  // With the wrong password RarExtract still returns 1 and fills the report passed last: a.txt is
  // written, the encrypted b.txt is not, and the status is Damaged.
  EXPECT_EQ(RarExtract(sample("rar4-encrypted.rar"), tmp / "out", "wrong", {}, &r), 1);
  EXPECT_EQ(r.status, ExtractStatus::Damaged);
  EXPECT_TRUE(fs::exists(tmp / "out/a.txt"));
  EXPECT_FALSE(fs::exists(tmp / "out/b.txt"));
  for (const auto& e : fs::list(tmp / "out")) EXPECT_EQ(e.name.rfind(".tvx.", 0), std::string::npos) << e.name;
}

TEST(RarExtract, NotRar) {
  test::TempFolder tmp;
  std::string zipPath = tmp / "a.zip";
  ASSERT_TRUE(test::makeZip(zipPath, {{"a.txt", "x"}}));
  // -1 is returned both for a zip and for a 4096-byte file named .exe that holds no RAR data.
  EXPECT_EQ(RarExtract(zipPath, tmp / "out", ""), -1);
  EXPECT_EQ(RarExtract(tmp.write("prog.exe", std::string(4096, 'M')), tmp / "out", ""), -1);
}

}  // namespace
}  // namespace tv::archive
