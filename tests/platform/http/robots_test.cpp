// Reading robots.txt: which group speaks to us, which rule decides a link, the Crawl-delay,
// and lines that make no sense.
#include "platform/http/robots.h"

#include <gtest/gtest.h>

namespace tv::http {
namespace {

TEST(Robots, TheLongestMatchingRuleOfOurGroupDecides) {
  struct Row {
    const char* name;
    const char* robots;
    const char* path;
    bool allowed;
  } rows[] = {
      {"empty file allows all", "", "/a", true},
      {"plain disallow", "User-agent: *\nDisallow: /private/\n", "/private/x.html", false},
      {"plain disallow, other path", "User-agent: *\nDisallow: /private/\n", "/public/x.html", true},
      {"prefix is a plain prefix", "User-agent: *\nDisallow: /priv\n", "/private", false},
      {"empty disallow allows", "User-agent: *\nDisallow:\n", "/a", true},
      {"root disallow refuses all", "User-agent: *\nDisallow: /\n", "/", false},
      {"query belongs to the path", "User-agent: *\nDisallow: /list?page=\n", "/list?page=2", false},
      {"longer allow wins", "User-agent: *\nDisallow: /a/\nAllow: /a/open/\n", "/a/open/1.html", true},
      {"longer disallow wins", "User-agent: *\nAllow: /a/\nDisallow: /a/shut/\n", "/a/shut/1.html", false},
      {"equal length: allow wins", "User-agent: *\nDisallow: /a\nAllow: /a\n", "/a", true},
      {"order does not matter", "User-agent: *\nAllow: /a/open/\nDisallow: /a/\n", "/a/open/", true},
      {"star in the middle", "User-agent: *\nDisallow: /*/print\n", "/news/2024/print.html", false},
      {"a star still needs what follows it", "User-agent: *\nDisallow: /*/print\n", "/print", true},
      {"dollar anchors the end", "User-agent: *\nDisallow: /*.pdf$\n", "/files/a.pdf", false},
      {"dollar: more after it", "User-agent: *\nDisallow: /*.pdf$\n", "/files/a.pdf?x=1", true},
      {"star and dollar alone", "User-agent: *\nDisallow: /*$\n", "/anything", false},
      {"letter case of paths counts", "User-agent: *\nDisallow: /Private\n", "/private", true},
      {"escapes compare as one spelling", "User-agent: *\nDisallow: /%7Euser/\n", "/~user/a", false},
      {"escape case ignored", "User-agent: *\nDisallow: /a%2fb\n", "/a%2Fb", false},
      {"non-ASCII rule", "User-agent: *\nDisallow: /新闻/\n", "/%E6%96%B0%E9%97%BB/1.html", false},
      {"robots.txt itself always", "User-agent: *\nDisallow: /\n", "/robots.txt", true},
      {"our group over star", "User-agent: *\nDisallow: /\n\nUser-agent: tolvamer\nDisallow: /x/\n", "/a", true},
      {"our group, its own rule", "User-agent: *\nDisallow: /\n\nUser-agent: tolvamer\nDisallow: /x/\n", "/x/1", false},
      {"our name, any case, with version", "User-agent: Tolvamer/1.0\nDisallow: /t/\n", "/t/1", false},
      {"another crawler's group is not ours", "User-agent: othercrawler\nDisallow: /\n", "/a", true},
      {"a name that only starts like ours", "User-agent: tolvamerbot\nDisallow: /\n", "/a", true},
      {"agents share a group", "User-agent: othercrawler\nUser-agent: tolvamer\nDisallow: /s/\n", "/s/1", false},
      {"our groups are merged", "User-agent: tolvamer\nDisallow: /a/\n\nUser-agent: tolvamer\nDisallow: /b/\n", "/b/1",
       false},
      {"rule after a new agent line belongs to it",
       "User-agent: tolvamer\nDisallow: /a/\nUser-agent: other\nDisallow: /b/\n", "/b/1", true},
      {"comments and blank lines", "# hello\nUser-agent: * # all\n\nDisallow: /c/ # not this\n", "/c/1", false},
      {"CR line ends", "User-agent: *\r\nDisallow: /d/\r\n", "/d/1", false},
      {"byte order mark", "\xEF\xBB\xBFUser-agent: *\nDisallow: /e/\n", "/e/1", false},
      {"key case ignored", "USER-AGENT: *\nDISALLOW: /f/\n", "/f/1", false},
      {"rule before any agent is nobody's", "Disallow: /\nUser-agent: *\nDisallow: /g/\n", "/a", true},
      {"line without a colon is passed over", "User-agent: *\nDisallow /\nDisallow: /h/\n", "/a", true},
      {"path not from the root is passed over", "User-agent: *\nDisallow: private\n", "/private", true},
      {"sitemap does not end a group", "User-agent: *\nSitemap: http://a/s.xml\nDisallow: /i/\n", "/i/1", false},
      {"unknown keys are passed over", "User-agent: *\nNoindex: /\nDisallow: /j/\n", "/a", true},
  };
  // The rows fit these rules: the longest matching rule decides, and allow wins a tie. A star
  // matches any run and a dollar anchors the end. Percent escapes compare in one spelling, while
  // letter case in paths counts. Groups naming our agent, in any case and with a version, replace
  // the star group and are merged. Rules before any agent line, lines without a colon, and paths
  // not starting with a slash are passed over. robots.txt itself is always allowed.
  for (const auto& r : rows) EXPECT_EQ(RobotsRules::parse(r.robots).allowed(r.path), r.allowed) << r.name;
}

TEST(Robots, RefusingRuleNamesTheRule) {
  const RobotsRules rules = RobotsRules::parse("User-agent: *\nDisallow: /a/\nDisallow: /a/b/\n");
  // Both Disallow rules match /a/b/c; the longer one is reported, written as key and path. An
  // allowed path yields an empty string.
  EXPECT_EQ(rules.refusingRule("/a/b/c"), "Disallow: /a/b/");
  EXPECT_EQ(rules.refusingRule("/z"), "");
  // disallowAll refuses everything under a root rule, while a default-built RobotsRules, like an
  // empty file, allows everything.
  EXPECT_EQ(RobotsRules::disallowAll().refusingRule("/z"), "Disallow: /");
  EXPECT_TRUE(RobotsRules().allowed("/z"));
}

TEST(Robots, CrawlDelayOfOurGroup) {
  struct Row {
    const char* name;
    const char* robots;
    std::optional<long> ms;
  } rows[] = {
      {"seconds", "User-agent: *\nCrawl-delay: 3\n", 3000},
      {"fraction", "User-agent: *\nCrawl-delay: 0.5\n", 500},
      {"first one counts", "User-agent: *\nCrawl-delay: 2\nCrawl-delay: 9\n", 2000},
      {"ours over star", "User-agent: *\nCrawl-delay: 9\n\nUser-agent: tolvamer\nCrawl-delay: 1\n", 1000},
      {"ours says none", "User-agent: *\nCrawl-delay: 9\n\nUser-agent: tolvamer\nDisallow:\n", std::nullopt},
      {"another crawler's", "User-agent: other\nCrawl-delay: 9\n", std::nullopt},
      {"cut to the longest", "User-agent: *\nCrawl-delay: 86400\n", kLongestCrawlDelayMs},
      {"negative", "User-agent: *\nCrawl-delay: -1\n", std::nullopt},
      {"words", "User-agent: *\nCrawl-delay: soon\n", std::nullopt},
      {"two dots", "User-agent: *\nCrawl-delay: 1.2.3\n", std::nullopt},
  };
  // The delay is read in seconds, fractions included, and returned in ms, with only the first line
  // counting. Our group replaces the star group even when ours names no delay. Values are capped
  // at kLongestCrawlDelayMs, and negative or malformed values give nullopt.
  for (const auto& r : rows) EXPECT_EQ(RobotsRules::parse(r.robots).crawlDelayMs(), r.ms) << r.name;
}

TEST(Robots, OnlyTheFirstPartOfAHugeFileIsRead) {
  std::string text = "User-agent: *\nDisallow: /early/\n";
  // The run of '#' fills kRobotsMostBytes with one comment line, pushing the late rule past the
  // read limit. The early rule stays in force; the late one is never seen.
  text += std::string(kRobotsMostBytes, '#') + "\nDisallow: /late/\n";
  const RobotsRules rules = RobotsRules::parse(text);
  EXPECT_FALSE(rules.allowed("/early/1"));
  EXPECT_TRUE(rules.allowed("/late/1"));
}

}  // namespace
}  // namespace tv::http
