// Streams: retries before the body, and the host's place held from open() to close().
#include "platform/http/stream.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "support/fetch_settings.h"
#include "support/fixture_server.h"

namespace tv::http {
namespace {

using tv::test::FixtureRoute;
using tv::test::FixtureServer;

using SettingsGuard = test::FetchSettingsGuard;

FixtureRoute answer(int status, std::string body) {
  FixtureRoute r;
  r.status = status;
  r.body = std::move(body);
  return r;
}

StreamRequest at(const std::string& url) {
  StreamRequest r;
  r.url = url;
  return r;
}

std::string readAll(Stream& s) {
  std::string out(100, '\0');
  out.resize(s.read(out.data(), out.size()));
  return out;
}

TEST(Stream, LaterAnswersAreTriedAgainBeforeTheBody) {
  SettingsGuard guard;
  setSettings(test::quickRetries(2));
  FixtureServer server;
  server.queue("/f", answer(503, "busy"));
  server.queue("/f", answer(429, "slow"));
  server.route("/f", answer(200, "file"));
  server.route("/gone", answer(404, "gone"));
  server.route("/down", answer(502, "down"));

  Stream ok;
  ASSERT_TRUE(ok.open(at(server.url("/f"))));
  EXPECT_EQ(ok.status(), 200);
  EXPECT_EQ(readAll(ok), "file");

  Stream gone;
  ASSERT_TRUE(gone.open(at(server.url("/gone"))));
  EXPECT_EQ(gone.status(), 404);

  Stream down;  // gives up: the last answer stays for the caller to judge
  ASSERT_TRUE(down.open(at(server.url("/down"))));
  EXPECT_EQ(down.status(), 502);
  EXPECT_EQ(readAll(down), "down");

  size_t f = 0, g = 0, d = 0;
  for (const auto& r : server.requests()) (r.path == "/f" ? f : r.path == "/gone" ? g : d)++;
  EXPECT_EQ(f, 3u);
  EXPECT_EQ(g, 1u);
  EXPECT_EQ(d, 3u);
}

TEST(Stream, AnOpenStreamHoldsItsHostsPlace) {
  SettingsGuard guard;
  Settings s = settings();
  s.maxPerHost = 1;
  setSettings(s);
  FixtureServer server;
  server.route("/f", answer(200, "file"));
  server.route("/page", answer(200, "page"));

  Stream stream;
  ASSERT_TRUE(stream.open(at(server.url("/f"))));
  // The same thread fetching from the same site meanwhile does not wait for itself.
  EXPECT_EQ(send({"GET", server.url("/page"), {}}).body, "page");
  // Another thread waits until the stream is closed.
  auto other = std::async(std::launch::async, [&] { return send({"GET", server.url("/page"), {}}).body; });
  EXPECT_EQ(other.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  EXPECT_EQ(readAll(stream), "file");
  stream.close();
  EXPECT_EQ(other.get(), "page");
}

}  // namespace
}  // namespace tv::http
