// The one-pass name search must answer exactly as one caseless search per name: named cases
// for the cleanup's rules, then a randomised comparison over pieces that provoke every corner
// (shared prefixes and suffixes, letter case, the Kelvin sign and long s, Chinese, invalid
// UTF-8, the "|" between references).
#include "maint/name_matcher.h"

#include <gtest/gtest.h>

#include <random>

namespace tv::maint {
namespace {

TEST(NameMatcher, FindsNamesAsTheCleanupCountsThem) {
  const std::string text = "UploadPic/2024-05/11.jpg|UploadPic/A.GIF|下载/软件包.ZIP|";
  struct Case {
    const char* name;
    bool found;
  } cases[] = {
      {"11.jpg", true},
      {"1.jpg", true},     // a substring of 11.jpg: kept, as the rule says
      {"a.gif", true},     // letter case ignored
      {"软件包.zip", true},  // Chinese name, extension in another case
      {"2.jpg", false},
      {"11.jpeg", false},
      {"jpg|UploadPic", true},  // names may span two references
      {"", true},               // the empty name occurs everywhere
  };
  std::vector<std::string> names;
  for (const auto& c : cases) names.push_back(c.name);
  const auto found = NameMatcher(names).FindIn(text);
  for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(found[i], cases[i].found) << "name=[" << names[i] << "]";
  EXPECT_EQ(found, FindEachName(names, text));
}

TEST(NameMatcher, FoldedTextsDoNotMatchInsideACharacter) {
  // The first two bytes of 中 (E4 B8 AD) are an invalid name of two characters, not a prefix.
  const std::vector<std::string> names = {"\xE4\xB8", "\xB8\xAD", "中"};
  const auto found = NameMatcher(names).FindIn("中文");
  EXPECT_EQ(found, (std::vector<bool>{false, false, true}));
  EXPECT_EQ(found, FindEachName(names, "中文"));
}

TEST(NameMatcher, EqualsTheSearchPerNameOnRandomInput) {
  const std::vector<std::string> pieces = {"a", "A", "b", "B", "1", ".", "|", "/", "k", "K", "s", "S",
                                           "\xE2\x84\xAA", "\xC5\xBF", "中", "文", "Ё", "ё", "\xFF", "\xE4",
                                           "\xB8\xAD", "\xE4\xB8"};
  std::mt19937 rng(20240522);
  std::uniform_int_distribution<size_t> pick(0, pieces.size() - 1);
  auto randomText = [&](size_t maxPieces) {
    std::string s;
    for (size_t n = std::uniform_int_distribution<size_t>(0, maxPieces)(rng); n > 0; --n) s += pieces[pick(rng)];
    return s;
  };
  size_t foundCount = 0, total = 0;
  for (int round = 0; round < 1000; ++round) {
    const std::string text = randomText(120);
    std::vector<std::string> names;
    for (int i = 0; i < 40; ++i) names.push_back(randomText(i % 4 == 0 ? 2 : 5));
    if (round % 3 == 0 && !text.empty()) names.push_back(text.substr(text.size() / 3, 4));  // cut from the text itself
    const auto fast = NameMatcher(names).FindIn(text);
    const auto reference = FindEachName(names, text);
    for (size_t i = 0; i < names.size(); ++i) {
      ASSERT_EQ(fast[i], reference[i]) << "text=[" << text << "] name=[" << names[i] << "]";
      foundCount += fast[i];
      ++total;
    }
  }
  // Both answers occur often enough for the comparison to mean something.
  EXPECT_GT(foundCount, total / 5);
  EXPECT_LT(foundCount, total * 4 / 5);
}

TEST(NameMatcher, EqualsTheSearchPerNameForLongNamesSharingPrefixes) {
  // Names of eight bytes and more over a small alphabet: many share their first eight bytes,
  // many are prefixes of one another, and the text holds most of them at several places.
  const std::vector<std::string> pieces = {"a", "A", "b", "ab", "\xE2\x84\xAA", "k", "中"};
  std::mt19937 rng(20240523);
  std::uniform_int_distribution<size_t> pick(0, pieces.size() - 1);
  auto randomText = [&](size_t minPieces, size_t maxPieces) {
    std::string s;
    for (size_t n = std::uniform_int_distribution<size_t>(minPieces, maxPieces)(rng); n > 0; --n) s += pieces[pick(rng)];
    return s;
  };
  size_t foundCount = 0, total = 0;
  for (int round = 0; round < 300; ++round) {
    const std::string text = randomText(50, 400);
    std::vector<std::string> names;
    for (int i = 0; i < 30; ++i) names.push_back(randomText(i % 5 == 0 ? 1 : 6, 14));
    for (int i = 0; i < 20 && text.size() > 20; ++i) {  // cut from the text, and one byte longer or changed
      const size_t at = std::uniform_int_distribution<size_t>(0, text.size() - 20)(rng);
      std::string cut = text.substr(at, std::uniform_int_distribution<size_t>(8, 20)(rng));
      names.push_back(cut);
      names.push_back(cut + "a");
      cut[cut.size() - 1] ^= 1;
      names.push_back(cut);
    }
    const auto fast = NameMatcher(names).FindIn(text);
    const auto reference = FindEachName(names, text);
    for (size_t i = 0; i < names.size(); ++i) {
      ASSERT_EQ(fast[i], reference[i]) << "text=[" << text << "] name=[" << names[i] << "]";
      foundCount += fast[i];
      ++total;
    }
  }
  EXPECT_GT(foundCount, total / 10);  // cuts through a character are never found
  EXPECT_LT(foundCount, total * 4 / 5);
}

}  // namespace
}  // namespace tv::maint
