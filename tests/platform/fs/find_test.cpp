// Wildcard matching and lookups: only "*" and "?" are wildcards, the pages'
// "*.*" and "name." forms, and lookups confined to the last part of a path.
#include "platform/fs/fs.h"

#include <gtest/gtest.h>

#include "support/temp_folder.h"

namespace tv::fs {
namespace {

using test::TempFolder;

// A pattern, a name, and whether the pattern should match it.
struct WildcardCase {
  const char* name;
  const char* pattern;
  const char* subject;
  bool matches;
};

class Wildcard : public testing::TestWithParam<WildcardCase> {};

TEST_P(Wildcard, Matches) {
  EXPECT_EQ(matchWildcard(GetParam().pattern, GetParam().subject), GetParam().matches);
}

// Only * and ? are wildcards, while brackets and backslashes are literal; *.* also takes names
// without a dot, *. takes only names without an extension, letter case is ignored, ? needs exactly
// one character, and a pattern without wildcards must match the whole name.
INSTANTIATE_TEST_SUITE_P(
    Fs, Wildcard,
    testing::Values(WildcardCase{"StarDotStarTakesNamesWithoutDot", "*.*", "README", true},
                    WildcardCase{"StarTakesDotFiles", "*", ".hidden", true},
                    WildcardCase{"ExtensionIgnoresLetterCase", "*.JPG", "photo.jpg", true},
                    WildcardCase{"ExtensionMustMatch", "*.jpg", "photo.jpeg", false},
                    WildcardCase{"QuestionMarkIsOneCharacter", "a?.txt", "ab.txt", true},
                    WildcardCase{"QuestionMarkNeedsACharacter", "a?.txt", "a.txt", false},
                    WildcardCase{"BracketIsLiteral", "[x].txt", "[x].txt", true},
                    WildcardCase{"BracketIsNoCharacterClass", "[x].txt", "x.txt", false},
                    WildcardCase{"BackslashIsLiteral", "a\\*", "a\\b", true},
                    WildcardCase{"TrailingDotTakesNamesWithoutExtension", "*.", "README", true},
                    WildcardCase{"TrailingDotRefusesNamesWithExtension", "*.", "a.txt", false},
                    WildcardCase{"PrefixStar", "tmpNewslist*", "tmpNewslist12.dat", true},
                    WildcardCase{"PlainNameIsExact", "a.txt", "a.txt.bak", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FsFind, WildcardInLastPartListsMatchesSortedByName) {
  TempFolder t;
  t.write("b.jpg", "bb");
  t.write("a.JPG", "a");
  t.write("c.txt", "c");
  // The pattern also matches a.JPG because case is ignored; results come sorted by name and carry
  // the full path, and findFirst gives the first match with its size, 2 bytes for b.jpg.
  auto found = find(t / "*.jpg");
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].name, "a.JPG");
  EXPECT_EQ(found[0].path, t / "a.JPG");
  EXPECT_EQ(found[1].name, "b.jpg");
  EXPECT_EQ(findFirst(t / "b*")->size, 2u);
}

TEST(FsFind, PlainPathNamesOnlyItself) {
  TempFolder t;
  t.write("a.txt", "a");
  // A path without a wildcard finds itself or nothing.
  ASSERT_EQ(find(t / "a.txt").size(), 1u);
  EXPECT_TRUE(find(t / "missing.txt").empty());
}

TEST(FsFind, WildcardInFolderPartOrMissingFolderFindsNothing) {
  TempFolder t;
  createDirectory(t / "sub");
  t.write("sub/a.txt", "a");
  // A wildcard in a folder part is not expanded, so nothing is found; a missing folder gives an
  // empty list and no first match.
  EXPECT_TRUE(find(t / "s*/a.txt").empty());
  EXPECT_TRUE(find(t / "nothere/*").empty());
  EXPECT_EQ(findFirst(t / "nothere/*"), std::nullopt);
}

TEST(FsFind, ListReportsFoldersAndSkipsDotEntries) {
  TempFolder t;
  createDirectory(t / "d");
  t.write("f", "12345");
  // The listing holds only d and f, without . or ..; the folder reports size 0 and the file its 5
  // bytes, and a missing folder lists as empty.
  auto all = list(t.path());
  ASSERT_EQ(all.size(), 2u);
  EXPECT_TRUE(all[0].isDirectory);
  EXPECT_EQ(all[0].size, 0u);
  EXPECT_FALSE(all[1].isDirectory);
  EXPECT_EQ(all[1].size, 5u);
  EXPECT_TRUE(list(t / "missing").empty());
}

}  // namespace
}  // namespace tv::fs
