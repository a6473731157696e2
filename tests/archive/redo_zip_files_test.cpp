// RedoZipFile's value helpers: the readable size of any archive, and the folder paths.
#include <gtest/gtest.h>

#include "archive/redo_zip_file.h"

namespace tv::archive {
namespace {

// Sizes below 1 KB show only bytes; larger ones show one unit with its number and the exact byte
// count with thousands separators, and GB is the largest unit, so 1 TiB reads as 1024.00GB.
TEST(RedoZipFileSize, EverySizeReadsInItsUnitWithItsExactByteCount) {
  struct Row {
    const char* name;
    double size;
    std::string expected;
  } rows[] = {
      {"Bytes", 500, "500 Bytes"},
      {"Kilobytes", 1536, "1.50KB (1,536 Bytes)"},
      {"Megabytes", 5242880, "5.00MB (5,242,880 Bytes)"},
      {"WholeMegabytes", 524288000, "500MB (524,288,000 Bytes)"},
      {"GigabytesBelowTenMillionKB", 2147483648.0, "2.00GB (2,147,483,648 Bytes)"},
      {"GigabytesFromTenMillionKB", 10485760000.0, "9.77GB (10,485,760,000 Bytes)"},
      {"Terabyte", 1099511627776.0, "1024.00GB (1,099,511,627,776 Bytes)"},
      {"AboveTwoToTheFifty", 1125899906842624.0, "1048576.00GB (1,125,899,906,842,624 Bytes)"},
      {"TwoToTheFiftyThree", 9007199254740992.0, "8388608.00GB (9,007,199,254,740,992 Bytes)"},
  };
  for (const auto& r : rows) EXPECT_EQ(RedoZipFile::FormatFileSize(r.size), r.expected) << r.name;
}

// ChkPath trims spaces and turns backslashes into slashes, then strips trailing separators, but a
// path made only of separators stays /.
TEST(RedoZipFilePath, TrailingSeparatorsGoButTheRootStays) {
  struct Row {
    const char* name;
    std::string path, expected;
  } rows[] = {
      {"Trailing", " /a/b// ", "/a/b"},
      {"Backslashes", "a\\b\\", "a/b"},
      {"Root", "/", "/"},
      {"BackslashRoot", "\\", "/"},
      {"DoubledRoot", "//", "/"},
      {"Empty", "", ""},
  };
  // Each row's name follows a failure, so the report shows which path broke.
  for (const auto& r : rows) EXPECT_EQ(RedoZipFile::ChkPath(r.path), r.expected) << r.name;
}

}  // namespace
}  // namespace tv::archive
