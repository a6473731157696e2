// Streams: retries before the body, the host's place held from open() to close(), and the
// deadline, least average and stop that end a transfer a server drags out.
#include "platform/http/stream.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "support/fetch_settings.h"
#include "support/fixture_server.h"
#include "support/raw_http_server.h"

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

TEST(Stream, ADripEndsWithItsReason) {
  SettingsGuard guard;
  test::RawHttpServer server;
  // Four bytes a second of a megabyte.
  server.route("/drip", {test::RawHttpServer::answer(200, "", {{"Content-Length", "1000000"}}), false, 250});
  struct Row {
    const char* name;
    long deadlineMs;
    uint64_t minAverage;
    long lowSpeedMs;
    bool callerStops;  // keepGoing turns false a little after the read began
    Stream::Ending ending;
  } rows[] = {
      {"past the deadline", 1000, 0, 30000, false, Stream::Ending::Deadline},
      {"below the least average", 600000, 1000, 2000, false, Stream::Ending::TooSlow},
      {"the caller's check", 600000, 0, 30000, true, Stream::Ending::Stopped},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    Settings s = guard.saved;
    s.retries = 0;
    s.fileDeadlineMs = r.deadlineMs;
    s.fileDeadlineBytesPerSecond = uint64_t{1} << 40;  // the announced size adds no time
    s.minAverageBytesPerSecond = r.minAverage;
    s.lowSpeedTimeoutMs = r.lowSpeedMs;
    setSettings(s);
    std::atomic<bool> gone{false};
    StreamRequest request = at(server.url("/drip"));
    if (r.callerStops) request.keepGoing = [&gone] { return !gone.load(); };
    Stream stream;
    ASSERT_TRUE(stream.open(request));
    EXPECT_EQ(stream.ending(), Stream::Ending::None);
    std::thread leaver([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      gone = true;
    });
    std::string buf(1 << 20, '\0');
    size_t got = stream.read(buf.data(), buf.size());
    leaver.join();
    EXPECT_LT(got, buf.size());
    EXPECT_TRUE(stream.failed());
    EXPECT_EQ(stream.ending(), r.ending);
  }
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
