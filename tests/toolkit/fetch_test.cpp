// Remote fetch against the loopback fixture server: charsets declared or named, statuses,
// and a server that never answers.
#include <gtest/gtest.h>

#include "platform/automation/convert.h"
#include "platform/http/http.h"
#include "support/fetch_settings.h"
#include "support/fixture_server.h"
#include "toolkit/vbprocess.h"

namespace tv::toolkit {
namespace {

using test::FixtureRoute;
using test::FixtureServer;

const std::string kGbkBody = "\xD6\xD0\xCE\xC4";  // 中文 in GB2312
const std::string kUtf8Body = "中文";

// Builds a route answer; an empty contentType sends no Content-Type header at all, which the
// /no-header-gbk route depends on.
FixtureRoute answer(int status, std::string contentType, std::string body) {
  FixtureRoute r;
  r.status = status;
  if (!contentType.empty()) r.headers.emplace_back("Content-Type", std::move(contentType));
  r.body = std::move(body);
  return r;
}

// One FixtureServer is shared by every test in the suite: it is created and given its routes once
// in SetUpTestSuite and deleted in TearDownTestSuite, so a test that adds or queues routes leaves
// them for the tests after it.
class FetchTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server = new FixtureServer();
    server->route("/plain-gbk", answer(200, "text/html", kGbkBody));
    server->route("/no-header-gbk", answer(200, "", kGbkBody));
    server->route("/utf8", answer(200, "text/html; charset=utf-8", kUtf8Body));
    server->route("/utf8-upper-spaced", answer(200, "text/html; CharSet= UTF-8 ", kUtf8Body));
    server->route("/two-charsets", answer(200, "text/html; charset=big5; charset=utf-8", kUtf8Body));
    server->route("/quoted", answer(200, "text/html; charset=\"utf-8\"", kUtf8Body));
    server->route("/with-params", answer(200, "text/html; charset=utf-8; format=flowed", kUtf8Body));
    server->route("/unknown", answer(200, "text/html; charset=x-no-such-set", kUtf8Body));
    server->route("/declared-gbk", answer(200, "text/html; charset=GB2312", kGbkBody));
    server->route("/s300", answer(300, "text/html; charset=utf-8", kUtf8Body));
    server->route("/s404", answer(404, "text/html; charset=utf-8", kUtf8Body));
    // Answers 302 with a Location of /utf8, which GetRemoteData is expected to follow.
    server->route("/redirect", {302, {{"Location", "/utf8"}}, "", 0, false});
    // This route never answers, so only the client's timeout ends a request to it.
    FixtureRoute never;
    never.neverAnswer = true;
    server->route("/never", never);
  }
  static void TearDownTestSuite() {
    delete server;
    server = nullptr;
  }
  static FixtureServer* server;
};

FixtureServer* FetchTest::server = nullptr;

// cset is used only when the response declares no charset, and a short or empty cset stands for
// GB2312. A declared name wins in any case and with spaces, the last of two declarations wins, and
// a quoted name or one followed by further parameters is not recognised, giving "". Status 300 is
// still read as a body, while 404 gives "".
TEST_F(FetchTest, GetRemoteDataDecodes) {
  VBProcess vb;
  struct Row {
    const char* name;
    std::string path, cset, expected;
  } rows[] = {
      {"DefaultIsGb2312", "/plain-gbk", "GB2312", "中文"},
      {"NoContentType", "/no-header-gbk", "GB2312", "中文"},
      {"ShortCsetMeansGb2312", "/plain-gbk", "U", "中文"},
      {"EmptyCsetMeansGb2312", "/plain-gbk", "", "中文"},
      {"CsetUsedWithoutDeclaration", "/plain-gbk", "gbk", "中文"},
      {"DeclaredOverridesCset", "/utf8", "GB2312", "中文"},
      {"DeclaredAnyCaseAndSpaces", "/utf8-upper-spaced", "GB2312", "中文"},
      {"LastDeclarationWins", "/two-charsets", "GB2312", "中文"},
      {"DeclaredGb2312", "/declared-gbk", "UTF-8", "中文"},
      {"QuotedNameIsUnknown", "/quoted", "UTF-8", ""},
      {"ParametersBelongToTheName", "/with-params", "UTF-8", ""},
      {"UnknownName", "/unknown", "UTF-8", ""},
      {"Status300Accepted", "/s300", "", "中文"},
      {"Status404", "/s404", "", ""},
      {"RedirectFollowed", "/redirect", "", "中文"},
  };
  for (const auto& r : rows) EXPECT_EQ(vb.GetRemoteData(server->url(r.path), r.cset), r.expected) << r.name;
}

TEST_F(FetchTest, GetRemoteDataSendsItsUrlAsReferer) {
  VBProcess vb;
  std::string url = server->url("/utf8");
  vb.GetRemoteData(url);
  // The fetch sends its own URL as the Referer header, which the server records for the path.
  EXPECT_EQ(server->lastRequest("/utf8").header("Referer"), url);
}

// CheckHTTP sends HEAD and is true only below 300, so a 300 that GetRemoteData accepts is refused
// here.
TEST_F(FetchTest, CheckHttpAcceptsOnlyBelow300) {
  VBProcess vb;
  EXPECT_TRUE(vb.CheckHTTP(server->url("/utf8")));
  EXPECT_FALSE(vb.CheckHTTP(server->url("/s300")));
  EXPECT_FALSE(vb.CheckHTTP(server->url("/s404")));
  EXPECT_EQ(server->lastRequest("/utf8").method, "HEAD");
}

// A malformed URL, a file URL and an empty URL all fail without throwing.
TEST_F(FetchTest, UnusableUrlsFail) {
  VBProcess vb;
  EXPECT_EQ(vb.GetRemoteData("not a url"), "");
  EXPECT_EQ(vb.GetRemoteData("file:///etc/hostname"), "");
  EXPECT_FALSE(vb.CheckHTTP(""));
}

// The guard's saved settings are copied and shortened to a 300 ms total, so both calls must end
// empty or false within that limit.
TEST_F(FetchTest, ServerThatNeverAnswersEndsAtTheTimeout) {
  test::FetchSettingsGuard restore;
  http::Settings quick = restore.saved;
  quick.totalTimeoutMs = 300;
  quick.retries = 0;  // the timeout, not the retries, is under test
  http::setSettings(quick);
  VBProcess vb;
  EXPECT_EQ(vb.GetRemoteData(server->url("/never")), "");
  EXPECT_FALSE(vb.CheckHTTP(server->url("/never")));
}

// Two queued failures are followed by the standing 200 route; with two retries the third attempt
// succeeds. The test relies on queued answers being served once each, in order, before the route,
// and a single queued 503 must be retried before CheckHTTP sees success.
TEST_F(FetchTest, BusyServerIsAskedAgain) {
  test::FetchSettingsGuard restore;
  http::setSettings(test::quickRetries(2));
  server->queue("/busy", answer(503, "text/html", "busy"));
  server->queue("/busy", answer(502, "text/html", "busy"));
  server->route("/busy", answer(200, "text/html; charset=utf-8", kUtf8Body));
  VBProcess vb;
  EXPECT_EQ(vb.GetRemoteData(server->url("/busy")), kUtf8Body);
  server->queue("/busy", answer(503, "text/html", "busy"));
  EXPECT_TRUE(vb.CheckHTTP(server->url("/busy")));
}

TEST_F(FetchTest, CallableByName) {
  auto vb = std::make_shared<VBProcess>();
  EXPECT_EQ(toText(vb->call("GetRemoteData", {server->url("/plain-gbk")})), "中文");
  EXPECT_EQ(toText(vb->call("GetRemoteData", {server->url("/plain-gbk"), "GBK"})), "中文");
  // By name the cset argument is optional and CheckHTTP's result converts to a bool.
  EXPECT_TRUE(toBool(vb->call("CheckHTTP", {server->url("/utf8")})));
}

}  // namespace
}  // namespace tv::toolkit
