// Stream: bytes unchanged, text in a named charset, files replaced whole.
#include "platform/db/db.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/temp_folder.h"

namespace tv::db {
namespace {

// Reads the file in binary mode, so the bytes come back with no newline translation.
std::string fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(Stream, DecodesAResponseBodyInItsCharset) {
  // Type 1 takes raw bytes; SetPosition(0) rewinds before the switch to type 2 text with a
  // charset, so ReadText(-1) decodes everything written.
  Stream s;
  s.SetType(1);
  s.Open();
  s.Write("\xD6\xD0\xCE\xC4");  // 中文 in GB2312
  s.SetPosition(0);
  s.SetType(2);
  s.SetCharset("GB2312");
  EXPECT_EQ(s.ReadText(-1), "中文");
}

TEST(Stream, WritesTextFileInTheCharsetReplacingTheOldOne) {
  tv::test::TempFolder folder;
  // The longer old content is written first; saving with option 2 leaves only the new bytes, with
  // none of the old tail and CR LF kept.
  std::string path = folder.write("list.dat", "old content that is longer");
  Stream s;
  s.SetType(2);
  s.SetCharset("GB2312");
  s.Open();
  s.WriteText("中文\r\nabc");
  s.SaveToFile(path, 2);
  EXPECT_EQ(fileBytes(path), "\xD6\xD0\xCE\xC4\r\nabc");
  // No temporary file is left beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), std::filesystem::directory_iterator()), 1);
}

TEST(Stream, SaveWithoutReplaceRefusesAnExistingFile) {
  tv::test::TempFolder folder;
  std::string path = folder.write("keep.txt", "keep");
  Stream s;
  s.Open();
  s.Write("new");
  // Option 1 throws on an existing file and leaves its content as it was.
  EXPECT_THROW(s.SaveToFile(path, 1), DbError);
  EXPECT_EQ(fileBytes(path), "keep");
}

TEST(Stream, BytesAreWrittenUnchanged) {
  tv::test::TempFolder folder;
  // The length argument keeps the leading NUL, which would otherwise end the string at once; the
  // 0xFF, CR LF and 0x80 bytes must also come back unaltered.
  std::string bytes("\x00\xFF\r\n\x80zip", 8);
  Stream s;
  s.Open();
  s.Write(bytes);
  s.SaveToFile(folder / "a.bin", 2);
  EXPECT_EQ(fileBytes(folder / "a.bin"), bytes);
}

TEST(Stream, LoadsAFileAsTextSkippingAUtf8Mark) {
  tv::test::TempFolder folder;
  // The UTF-8 byte-order mark is dropped when the text is read.
  std::string path = folder.write("u.txt", "\xEF\xBB\xBFhello 世界");
  Stream s;
  s.SetType(2);
  s.SetCharset("UTF-8");
  s.Open();
  s.LoadFromFile(path);
  EXPECT_EQ(s.ReadText(-1), "hello 世界");
}

TEST(Stream, MissingFileAndUnknownCharsetAreErrors) {
  tv::test::TempFolder folder;
  Stream s;
  // Each failure throws DbError instead of returning: a missing file, an unknown charset name, and
  // a save into folders that do not exist.
  EXPECT_THROW(s.LoadFromFile(folder / "none.txt"), DbError);
  EXPECT_THROW(s.SetCharset("klingon"), DbError);
  EXPECT_THROW(s.SaveToFile(folder / "no/such/dir/x.txt", 2), DbError);
}

}  // namespace
}  // namespace tv::db
