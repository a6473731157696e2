// The matching loop under load and abuse: megabyte single-line pages, invalid UTF-8
// subjects, runaway backtracking, the bounded per-thread cache and concurrent threads.
#include "platform/text/regex_engine.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/text/regexp.h"
#include "platform/text/strings.h"

namespace tv::text {
namespace {

// kUnit is 30 characters and 38 bytes long and holds exactly one link, which later tests use to
// count matches and character positions.
const std::string kUnit = "中文<a href=/x.html>标题</a> text ";

// A page of about 1 MB on a single line, mixing Chinese and ASCII.
std::string megabyteLine() {
  std::string s;
  // The loop below appends whole units until the size reaches 1 << 20, so the result stays below
  // this reserve and the string is not reallocated.
  s.reserve((1 << 20) + kUnit.size());
  while (s.size() < (1 << 20)) s += kUnit;
  return s;
}

TEST(RegexEngine, LazyAlternationOverAMegabyteLineFindsTheRegion) {
  const std::string body = megabyteLine();
  const std::string page = "<body>" + body + "</body>";
  // Each character is its own repetition of the lazy group. The capture must span the whole body,
  // and Length is counted in characters by Len, not in bytes.
  const auto m = RegExp("<body>((.|\\n)+?)</body>").Execute(page);
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0].SubMatches[0].size(), body.size());
  EXPECT_EQ(m[0].Length, Len(page));
}

TEST(RegexEngine, GlobalScanOverAMegabyteFindsEveryMatch) {
  const std::string page = megabyteLine();
  const auto m = RegExp("(<a href=)(.+?)(</a>)", true, true).Execute(page);
  ASSERT_FALSE(m.empty());
  // The page is 27595 whole units (1048610 bytes) and each has one link, so the match count is the
  // number of units.
  EXPECT_EQ(m.size(), page.size() / kUnit.size());
  EXPECT_EQ(m.back().SubMatches[1], "/x.html>标题");
  // The second link starts after one unit (30 characters) and the 2 characters 中文, so at 32.
  EXPECT_EQ(m[1].FirstIndex, Len(kUnit) + 2);
}

TEST(RegexEngine, InvalidUtf8SubjectMatchesOnItsOwnBytes) {
  // The '.' in the pattern has to take the 0xFE byte as one character, and the leading 0xFF counts
  // as one character too, which puts FirstIndex at 1.
  const std::string subject = "\xFF" "a\xFE" "b中c";
  const auto m = RegExp("a.b(.)", false, true).Execute(subject);
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0].Value, "a\xFE" "b中");  // the caller's bytes, not replacement characters
  EXPECT_EQ(m[0].FirstIndex, 1);
  EXPECT_EQ(m[0].Length, 4);
  EXPECT_EQ(m[0].byteOffset, 1u);
  EXPECT_EQ(m[0].SubMatches[0], "中");
  // Replace copies the unmatched invalid bytes through as they are.
  EXPECT_EQ(RegExp("c", false, true).Replace(subject, "x"), "\xFF" "a\xFE" "b中x");
  // 中 starts after 0xFF, a, 0xFE and b, so at byte 4.
  EXPECT_EQ(RegExp("中", false, true).Execute(subject).at(0).byteOffset, 4u);
}

TEST(RegexEngine, RunawayBacktrackingEndsAsNoMatch) {
  // With 40 'a's followed by '!', "$" can never match, so the nested quantifier only backtracks.
  // The test expects both calls to return as if nothing matched, with no exception.
  const std::string subject = std::string(40, 'a') + "!";
  EXPECT_FALSE(RegExp("(a+)+$").Test(subject));
  EXPECT_EQ(RegExp("(a|aa)+$", false, true).Replace(subject, "x"), subject);
}

TEST(RegexEngine, PatternCacheStaysBounded) {
  // The test runs three times as many distinct patterns as the capacity, so entries must be
  // dropped to stay within it.
  for (int i = 0; i < 3 * static_cast<int>(detail::kPatternCacheCapacity); ++i)
    EXPECT_TRUE(RegExp("x" + std::to_string(i)).Test("ax" + std::to_string(i)));
  EXPECT_LE(detail::cachedPatternCount(), detail::kPatternCacheCapacity);
  // The same text under the other case flag is another pattern.
  EXPECT_FALSE(RegExp("ABC", false).Test("abc"));
  EXPECT_TRUE(RegExp("ABC", true).Test("abc"));
  EXPECT_FALSE(RegExp("ABC", false).Test("abc"));
}

TEST(RegexEngine, ThreadsMatchIndependently) {
  std::vector<std::thread> threads;
  // Each thread counts failures only in its own slot, so the threads never write to the same
  // element.
  std::vector<int> failures(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t, &failures] {
      // Each subject differs by thread number, so a result shared across threads would show up as
      // a wrong first group.
      const std::string subject = "<li>" + std::to_string(t) + "号</li><li>x</li>";
      for (int i = 0; i < 300; ++i) {
        const auto m = RegExp("(<li>)(.+?)(</li>)", true, true).Execute(subject);
        if (m.size() != 2 || m[0].SubMatches[1] != std::to_string(t) + "号") ++failures[t];
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures, std::vector<int>(4, 0));
}

}  // namespace
}  // namespace tv::text
