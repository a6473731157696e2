// The adaptive pause per host, on a clock the test moves.
#include "platform/http/host_pace.h"

#include <gtest/gtest.h>

namespace tv::http {
namespace {

struct FakeClock {
  long long ms = 1000000;
  // The lambda captures this, so HostPace reads ms live as the test moves it. The FakeClock must
  // therefore outlive every HostPace given its clock; each test declares it first for that reason.
  HostPace::Clock clock() {
    return [this] { return ms; };
  }
};

PaceLimits limits() {
  PaceLimits l;
  l.slowAnswerMs = 5000;
  l.firstStepMs = 2000;
  l.longestMs = 60000;
  l.promptFloorMs = 250;
  l.forgetAfterMs = 600000;
  return l;
}

TEST(HostPace, RefusalsDoubleThePauseUpToTheLongestAndPromptAnswersRelaxIt) {
  FakeClock t;
  HostPace pace(limits(), t.clock());
  const std::string host = "slow.example:80";
  EXPECT_EQ(pace.pauseMs(host, 1000), 1000) << "a host never heard from keeps the item's setting";

  // Each 429 doubles the extra pause, starting from firstStepMs 2000: 2000, 4000 … 32000. The next
  // doubling, 64000, is cut to longestMs 60000, and further refusals stay there. The pause is the
  // larger of the extra and the item's 1000.
  long expected[] = {2000, 4000, 8000, 16000, 32000, 60000, 60000};
  for (long e : expected) {
    pace.answered(host, 429, 50);
    EXPECT_EQ(pace.pauseMs(host, 1000), e);
  }
  EXPECT_EQ(pace.pauseMs("other.example:80", 1000), 1000) << "another host keeps its own pause";

  // A 200 answered in 50 ms is under slowAnswerMs, so it counts as prompt and halves the extra:
  // 60000 becomes 30000, then 15000, and so on down to 1875.
  long relaxed[] = {30000, 15000, 7500, 3750, 1875};
  for (long e : relaxed) {
    pace.answered(host, 200, 50);
    EXPECT_EQ(pace.extraMs(host), e);
  }
  // Down to the item's setting: the extra pause is gone once it halves below the floor.
  for (int i = 0; i < 4; ++i) pace.answered(host, 200, 50);
  // The following halvings give 937, 468 and 234. Since 234 is below promptFloorMs 250, the extra
  // is 0 within the four answers, and the pause falls back to the item's 1000.
  EXPECT_EQ(pace.extraMs(host), 0);
  EXPECT_EQ(pace.pauseMs(host, 1000), 1000);
}

TEST(HostPace, EachAnswerMovesThePauseItsWay) {
  struct Row {
    const char* name;
    long startExtra;  // made by 429s first
    long status, answerMs;
    std::optional<long> retryAfter;
    long extra;
  } rows[] = {
      {"503 like 429", 0, 503, 10, {}, 2000},
      {"server asks longer", 0, 429, 10, 20000, 20000},
      {"server asks beyond the longest", 0, 503, 10, 3600000, 60000},
      {"a 500 is no refusal", 0, 500, 10, {}, 0},
      {"slow answer: as long as it took", 0, 200, 9000, {}, 9000},
      {"slow answer after a longer pause keeps it", 16000, 200, 9000, {}, 16000},
      {"slow beyond the longest", 0, 200, 300000, {}, 60000},
      {"no answer after long: slow", 0, 0, 15000, {}, 15000},
      {"no answer at once: unchanged", 4000, 0, 5, {}, 4000},
      {"prompt error page relaxes too", 4000, 404, 20, {}, 2000},
  };
  for (const auto& r : rows) {
    FakeClock t;
    HostPace pace(limits(), t.clock());
    // 429s are sent until the extra reaches startExtra. The loop lands only on values in the
    // doubling series 2000, 4000, 8000, 16000, and the ASSERT catches any other start value.
    for (long e = 0; e < r.startExtra; e = pace.extraMs("h:80")) pace.answered("h:80", 429, 10);
    ASSERT_EQ(pace.extraMs("h:80"), r.startExtra) << r.name;
    // What the rows show: status 0 after a long wait is treated as a slow answer, while status 0
    // at once changes nothing. A slow answer sets the extra to its own duration unless a larger
    // extra already stands. A prompt 404 halves the extra the same way a 200 does.
    pace.answered("h:80", r.status, r.answerMs, r.retryAfter);
    EXPECT_EQ(pace.extraMs("h:80"), r.extra) << r.name;
  }
}

TEST(HostPace, CrawlDelayRaisesThePauseButNeverLowersIt) {
  FakeClock t;
  HostPace pace(limits(), t.clock());
  pace.setCrawlDelay("h:80", 3000);
  EXPECT_EQ(pace.pauseMs("h:80", 1000), 3000);
  EXPECT_EQ(pace.pauseMs("h:80", 5000), 5000) << "the item's longer setting stands";
  for (int i = 0; i < 3; ++i) pace.answered("h:80", 429, 10);
  // The pause is the largest of three values: the item's 1000, the crawl delay of 3000, and the
  // extra of 8000 left by three 429s.
  EXPECT_EQ(pace.pauseMs("h:80", 1000), 8000) << "the longest of the three";
}

TEST(HostPace, AHostSilentLongStartsAfresh) {
  FakeClock t;
  HostPace pace(limits(), t.clock());
  pace.answered("h:80", 503, 10);
  pace.setCrawlDelay("h:80", 3000);
  t.ms += 600000;
  // Forgetting needs more than forgetAfterMs of silence. At exactly 600000 ms the 3000 crawl delay
  // still counts; one millisecond later both the crawl delay and the extra are dropped.
  EXPECT_EQ(pace.pauseMs("h:80", 100), 3000) << "still within the time";
  t.ms += 1;
  EXPECT_EQ(pace.pauseMs("h:80", 100), 100);
  EXPECT_EQ(pace.extraMs("h:80"), 0);
  pace.answered("h:80", 200, 10);
  EXPECT_EQ(pace.pauseMs("h:80", 100), 100) << "what was forgotten does not come back";
}

}  // namespace
}  // namespace tv::http
