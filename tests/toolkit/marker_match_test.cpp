// The literal marker scanner must give exactly the regular-expression engine's matches:
// a randomised comparison over small alphabets that provoke every corner (line feeds,
// repeated markers, letter case, multi-byte, invalid and specially cased characters).
#include "toolkit/marker_match.h"

#include <gtest/gtest.h>

#include <random>

#include "platform/text/regexp.h"

namespace tv::toolkit {
namespace {

// Pieces the random texts are made of: markers' letters in both cases, tag characters,
// line breaks, Chinese, the Kelvin sign and the long s (caseless twins of "k" and "s").
const std::vector<std::string> kPieces = {"a", "A", "b", "k", "K", "s", "S", "<", ">", "-", "!", "/", ".",
                                          "\n", "\r", " ", "中", "文", "\xE2\x84\xAA", "\xC5\xBF", "Ё", "ё",
                                          "\xFF", "\xE4", "\xB8\xAD", "\xE4\xB8"};  // invalid UTF-8 too

std::string randomText(std::mt19937& rng, size_t maxPieces, const std::vector<std::string>& pieces) {
  std::uniform_int_distribution<size_t> len(0, maxPieces), pick(0, pieces.size() - 1);
  std::string s;
  for (size_t n = len(rng); n > 0; --n) s += pieces[pick(rng)];
  return s;
}

std::vector<Span> spansOf(const std::vector<text::Match>& ms) {
  std::vector<Span> out;
  for (const auto& m : ms) out.push_back({m.byteOffset, m.byteLength});
  return out;
}

TEST(MarkerMatch, EscapeMarkerEscapesEveryOperatorButBraces) {
  EXPECT_EQ(EscapeMarker("a\\~!@#%^&*()-+[]<>./?=|$b{1}"),
            "a\\\\\\~\\!\\@\\#\\%\\^\\&\\*\\(\\)\\-\\+\\[\\]\\<\\>\\.\\/\\?\\=\\|\\$b{1}");
  EXPECT_EQ(RegionPattern("<a>", "</a>"), "(\\<a\\>)(.+?)(\\<\\/a\\>)");
}

TEST(MarkerMatch, RegionsEqualTheEngineOnRandomTexts) {
  std::mt19937 rng(20240501);
  // Markers drawn mostly from tag characters and letters so that matches are frequent.
  const std::vector<std::string> markerPieces = {"a", "A", "k", "s", "<", ">", "-", "!", "中", "\n", "."};
  size_t withMatches = 0;
  for (int round = 0; round < 6000; ++round) {
    std::string subject = randomText(rng, 40, kPieces);
    std::string start = randomText(rng, 2, markerPieces), last = randomText(rng, 2, markerPieces);
    if (start.empty()) start = "<";
    if (last.empty()) last = ">";
    for (bool ignoreCase : {false, true})
      for (bool global : {false, true}) {
        auto fast = FindRegions(subject, start, last, ignoreCase, global);
        auto reference = FindRegionsByRegex(subject, start, last, ignoreCase, global);
        ASSERT_EQ(fast, reference) << "subject=[" << subject << "] start=[" << start << "] last=[" << last
                                   << "] ignoreCase=" << ignoreCase << " global=" << global;
        withMatches += !fast.empty();
      }
  }
  EXPECT_GT(withMatches, 1500u);  // the comparison really exercised matches
}

TEST(MarkerMatch, LiteralsEqualTheEngineOnRandomTexts) {
  std::mt19937 rng(7);
  const std::vector<std::string> needlePieces = {"a", "A", "s", "K", "<", "/", "中"};
  for (int round = 0; round < 4000; ++round) {
    std::string subject = randomText(rng, 40, kPieces);
    std::string needle = randomText(rng, 3, needlePieces);
    if (needle.empty()) needle = "a";
    for (bool ignoreCase : {false, true}) {
      auto reference = spansOf(text::RegExp(EscapeMarker(needle), ignoreCase, true).Execute(subject));
      ASSERT_EQ(FindLiteral(subject, needle, ignoreCase), reference)
          << "subject=[" << subject << "] needle=[" << needle << "] ignoreCase=" << ignoreCase;
    }
  }
}

TEST(MarkerMatch, TagsEqualTheEngineOnRandomTexts) {
  std::mt19937 rng(11);
  text::RegExp tag("<(.[^>]*)>", true, true);
  for (int round = 0; round < 6000; ++round) {
    std::string subject = randomText(rng, 30, kPieces);
    ASSERT_EQ(FindTags(subject), spansOf(tag.Execute(subject))) << "subject=[" << subject << "]";
  }
}

TEST(MarkerMatch, ScriptsEqualTheEngineOnRandomTexts) {
  std::mt19937 rng(13);
  const std::vector<std::string> pieces = {"<script", "<SScript", "</script>", "</sSCRIPT>", "<", "</", "s",
                                           "cript", "cript>", ">", "x", "\n", "中", "\xC5\xBF", "\xE4", " "};
  text::RegExp script("(<s+cript(.+?)<\\/s+cript>)", true, true);
  size_t withMatches = 0;
  for (int round = 0; round < 8000; ++round) {
    std::string subject = randomText(rng, 24, pieces);
    auto fast = FindScripts(subject);
    ASSERT_EQ(fast, spansOf(script.Execute(subject))) << "subject=[" << subject << "]";
    withMatches += !fast.empty();
  }
  EXPECT_GT(withMatches, 300u);
}

TEST(MarkerMatch, InvalidBytesCountOneByOneAndBracesGoToTheEngine) {
  // A broken lead byte right after the start marker is one character: the end marker follows.
  std::string bad = "<a>\xE4</a><a>\xFF\xFEx</a>";
  auto spans = FindRegions(bad, "<a>", "</a>", false, true);
  EXPECT_EQ(spans, (std::vector<Span>{{0, 8}, {8, 10}}));
  EXPECT_EQ(spans, FindRegionsByRegex(bad, "<a>", "</a>", false, true));
  EXPECT_EQ(FindRegions("aab", "a{2}", "b", false, true), FindRegionsByRegex("aab", "a{2}", "b", false, true));
  EXPECT_THROW(FindRegions("a", "a{2,1}", "b", false, true), text::RegexError);
}

TEST(MarkerMatch, LiteralBracesArePlainText) {
  EXPECT_EQ(FindLiteral("a{1}b{1}", "{1}", false), (std::vector<Span>{{1, 3}, {5, 3}}));
  EXPECT_EQ(FindLiteral("\xFF{1}", "{1}", true), (std::vector<Span>{{1, 3}}));
}

// Long texts, so that the block-wise search meets line breaks at every offset and runs of them.
TEST(MarkerMatch, RemoveLineControlsDropsExactlyTheFourControls) {
  std::mt19937 rng(20240502);
  const std::vector<std::string> pieces = {"\b", "\t", "\n", "\r", "\r\n", "\x0B", "\x0C", "\x0E", std::string(1, '\0'),
                                           "x", "abcdefghijklmnop", "中", "\xFF", " "};
  for (int round = 0; round < 3000; ++round) {
    const std::string s = randomText(rng, 60, pieces);
    std::string expected;
    for (char c : s)
      if (c != '\b' && c != '\t' && c != '\n' && c != '\r') expected += c;
    ASSERT_EQ(RemoveLineControls(s), expected) << ::testing::PrintToString(s);
  }
}

TEST(MarkerMatch, RemoveSpansCutsThemOut) {
  EXPECT_EQ(RemoveSpans("abcdef", {{1, 2}, {4, 1}}), "adf");
  EXPECT_EQ(RemoveSpans("abc", {}), "abc");
}

}  // namespace
}  // namespace tv::toolkit
