// The robots.txt check of a run's links: what each answer for robots.txt means, and that it
// is read once per run.
#include "toolkit/robots_gate.h"

#include <gtest/gtest.h>

#include "platform/http/host_pace.h"
#include "platform/http/host_slots.h"
#include "platform/http/http.h"
#include "support/fixture_server.h"

namespace tv::toolkit {
namespace {

using Kind = RobotsVerdict::Kind;

// Each test switches robots.txt checking on and retries off, so an error status costs exactly one
// request and the read counts stay exact. TearDown puts the previous settings back.
class RobotsGateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved = http::settings();
    http::Settings s = saved;
    s.obeyRobots = true;
    s.retries = 0;
    http::setSettings(s);
  }
  void TearDown() override { http::setSettings(saved); }
  size_t robotsReads(const test::FixtureServer& server) {
    size_t n = 0;
    for (const auto& r : server.requests()) n += r.path == "/robots.txt";
    return n;
  }
  http::Settings saved;
};

// Statuses 404, 410 and 403 count as having no rules, so every path is allowed. Statuses 500, 503
// and 429 make every path Unreadable, with the status quoted in the message. A Disallowed message
// names the address, the robots.txt address and the matching Disallow line.
TEST_F(RobotsGateTest, EachAnswerForRobotsTxtMeansWhatCrawlersTakeItToMean) {
  struct Row {
    const char* name;
    int status;
    const char* body;
    Kind open, shut;  // the verdicts for /open/1 and /shut/1
  } rows[] = {
      {"rules", 200, "User-agent: *\nDisallow: /shut/\n", Kind::Allowed, Kind::Disallowed},
      {"missing", 404, "", Kind::Allowed, Kind::Allowed},
      {"gone", 410, "", Kind::Allowed, Kind::Allowed},
      {"forbidden", 403, "", Kind::Allowed, Kind::Allowed},
      {"busy", 503, "", Kind::Unreadable, Kind::Unreadable},
      {"failing", 500, "", Kind::Unreadable, Kind::Unreadable},
      {"too many requests", 429, "", Kind::Unreadable, Kind::Unreadable},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    // A fresh server and gate for each row keep the read count per row.
    test::FixtureServer server;
    test::FixtureRoute robots;
    robots.status = r.status;
    robots.body = r.body;
    server.route("/robots.txt", robots);
    RobotsGate gate;
    const RobotsVerdict open = gate.check("run", server.url("/open/1"));
    EXPECT_EQ(open.kind, r.open) << open.message;
    const RobotsVerdict shut = gate.check("run", server.url("/shut/1"));
    EXPECT_EQ(shut.kind, r.shut) << shut.message;
    if (r.shut == Kind::Unreadable) {
      EXPECT_NE(shut.message.find("(status " + std::to_string(r.status) + ")"), std::string::npos) << shut.message;
    }
    if (r.shut == Kind::Disallowed) {
      EXPECT_EQ(shut.message, server.url("/shut/1") + " is disallowed by " + server.url("/robots.txt") +
                                  " (Disallow: /shut/), so it was not fetched");
    }
    EXPECT_EQ(robotsReads(server), 1u) << "read once for the run";
  }
}

TEST_F(RobotsGateTest, AHostThatDoesNotAnswerKeepsTheRunOff) {
  int closedPort;
  {
    test::FixtureServer gone;
    closedPort = gone.port();
  }
  RobotsGate gate;
  const RobotsVerdict v = gate.check("run", "http://127.0.0.1:" + std::to_string(closedPort) + "/a.html");
  EXPECT_EQ(v.kind, Kind::Unreadable) << v.message;
}

// Results are kept per run and host: three checks per host read each robots.txt once. Crawl-delay
// 3 sets the host's pause to 3000 ms, even though 500 is passed to pauseMs. Run "b" reads for
// itself. After endRun("a") only one entry remains, and run "a" reads again. An ftp address has no
// robots.txt and is allowed.
TEST_F(RobotsGateTest, ReadOncePerRunAndHostAndForgottenWhenTheRunEnds) {
  test::FixtureServer one, two;
  one.page("/robots.txt", "text/plain", "User-agent: *\nCrawl-delay: 3\n");
  // This group names a specific user agent rather than "*", and still disallows, so the gate
  // matches that agent.
  two.page("/robots.txt", "text/plain", "User-agent: tolvamer\nDisallow: /\n");
  RobotsGate gate;
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(gate.check("a", one.url("/p" + std::to_string(i))).kind, Kind::Allowed);
    EXPECT_EQ(gate.check("a", two.url("/p" + std::to_string(i))).kind, Kind::Disallowed);
  }
  EXPECT_EQ(robotsReads(one), 1u);
  EXPECT_EQ(robotsReads(two), 1u);
  EXPECT_EQ(http::processHostPace().pauseMs(http::hostKey(one.url("/")), 500), 3000) << "the Crawl-delay";
  EXPECT_EQ(gate.check("b", one.url("/x")).kind, Kind::Allowed);
  EXPECT_EQ(robotsReads(one), 2u) << "another run reads it for itself";
  gate.endRun("a");
  EXPECT_EQ(gate.kept(), 1u);
  EXPECT_EQ(gate.check("a", one.url("/x")).kind, Kind::Allowed);
  EXPECT_EQ(robotsReads(one), 3u) << "the run was forgotten";
  EXPECT_EQ(gate.check("a", "ftp://127.0.0.1/a.zip").kind, Kind::Allowed) << "no robots.txt speaks for it";
}

// With obeyRobots off, even "Disallow: /" is ignored and robots.txt is never requested.
TEST_F(RobotsGateTest, NothingIsReadWhenTheSiteIgnoresRobotsTxt) {
  http::Settings s = http::settings();
  s.obeyRobots = false;
  http::setSettings(s);
  test::FixtureServer server;
  server.page("/robots.txt", "text/plain", "User-agent: *\nDisallow: /\n");
  RobotsGate gate;
  EXPECT_EQ(gate.check("run", server.url("/a")).kind, Kind::Allowed);
  EXPECT_EQ(robotsReads(server), 0u);
}

}  // namespace
}  // namespace tv::toolkit
