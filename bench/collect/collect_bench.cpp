// The capture benchmark: one capture request per article (object creation, settings, fetch,
// cut, clean, duplicate check, insert with its class counters) against a loopback site, with
// images off and on, on SQLite and on PostgreSQL; the peak memory across the run; and the
// Python peer on the same site.
// Usage: collect_bench [COUNT [off]]   (default 1000; "off": only the runs with images off, for profiling)
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <string>
#include <utility>

#include "collect/news/news_site.h"
#include "support/pg_server.h"
#include "platform/pagehost/allocator.h"

namespace {

using tv::test::ItemSpec;
using tv::test::NewsSite;

// CPU seconds used so far by this process (who = RUSAGE_SELF) or its finished children.
double cpuSeconds(int who) {
  rusage u{};
  getrusage(who, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// CPU seconds used so far by the calling thread: the capture path alone, without the
// loopback site's server threads.
double threadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

long peakKb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

// A page of the size of a real article: about 6 KB of body with a little markup to clean.
std::string body(int i, bool images) {
  std::string b = "<p>第" + std::to_string(i) + "篇文章的正文。</p><script>track();</script>";
  for (int k = 0; k < 40; ++k) b += "<p>这是用来测量采集速度的段落，内容足够长以接近真实文章的大小。Paragraph text.</p>";
  if (images) b += "<img src=\"/img/" + std::to_string(i) + "a.jpg\"><img src=\"/img/" + std::to_string(i) + "b.jpg\">";
  return b;
}

struct Result {
  double perSecond = 0;
  double perCpuSecond = 0;  // wall time lies on a loaded machine; CPU time much less
  double perThreadCpuSecond = 0;  // the capturing thread alone
  long peakAt10 = 0, peakAt50 = 0, peakAtEnd = 0;
};

Result run(int count, bool images, bool keepAlive, tv::db::Engine engine = tv::db::Engine::SQLite) {
  NewsSite site(engine, keepAlive);
  for (int i = 0; i < count; ++i) {
    tv::test::serveArticle(site.remote, "/a/" + std::to_string(i) + ".html", "文章标题" + std::to_string(i), body(i, images));
    if (images) {
      site.remote.page("/img/" + std::to_string(i) + "a.jpg", "image/jpeg", std::string(2048, 'J'));
      site.remote.page("/img/" + std::to_string(i) + "b.jpg", "image/jpeg", std::string(2048, 'K'));
    }
  }
  ItemSpec spec;
  spec.isDown = images ? 1 : 0;
  int32_t id = site.addItem(spec);
  Result r;
  auto start = std::chrono::steady_clock::now();
  const double cpuStart = cpuSeconds(RUSAGE_SELF);
  const double threadStart = threadCpuSeconds();
  for (int i = 0; i < count; ++i) {
    const std::string url = site.remote.url("/a/" + std::to_string(i) + ".html");
    site.request("action=savenew&ChannelID=1&ItemID=" + std::to_string(id),
                 [&](tv::news::NewsCollection& nc) { nc.SaveNewsData(tv::Variant(url)); });
    if (i + 1 == count / 10) r.peakAt10 = peakKb();
    if (i + 1 == count / 2) r.peakAt50 = peakKb();
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  r.peakAtEnd = peakKb();
  r.perSecond = count / seconds;
  r.perCpuSecond = count / (cpuSeconds(RUSAGE_SELF) - cpuStart);
  r.perThreadCpuSecond = count / (threadCpuSeconds() - threadStart);
  long stored = site.count("SELECT COUNT(*) FROM QX_Article");
  if (stored != count) std::cerr << "warning: " << stored << " of " << count << " articles stored\n";
  return r;
}

// The peer's articles per wall second and per CPU second of its loop.
std::pair<double, double> pythonPeer(int count, bool keepAlive) {
  NewsSite site(tv::db::Engine::SQLite, keepAlive);
  for (int i = 0; i < count; ++i)
    tv::test::serveArticle(site.remote, "/a/" + std::to_string(i) + ".html", "文章标题" + std::to_string(i), body(i, false));
  std::string cmd = "/usr/bin/python3 " + std::string(TV_BENCH_DIR) + "/peer.py " + site.remote.baseUrl() + " " +
                    std::to_string(count) + " " + (site.folder / "peer.db") + (keepAlive ? " session" : "");
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return {0, 0};
  char buf[128] = {0};
  double rate = 0, cpuRate = 0;
  if (fgets(buf, sizeof buf, p)) std::sscanf(buf, "%lf %lf", &rate, &cpuRate);
  pclose(p);
  return {rate, cpuRate};
}

}  // namespace

int main(int argc, char** argv) {
  int count = argc > 1 ? std::atoi(argv[1]) : 1000;
  tv::page::keepFreedMemory();  // as the server and the collect command do
  run(std::max(count / 5, 50), false, false);  // warm-up: the heap and the libraries' first use
  // Images off, against a site that closes every connection and one that keeps them open.
  Result closing = run(count, false, false);
  Result kept = run(count, false, true);
  std::printf("articles: %d\n", count);
  std::printf("capture, images off, connection closed by the site: %.1f articles/s; %.1f per CPU second of the "
              "capturing thread, %.1f with the site's server threads\n",
              closing.perSecond, closing.perThreadCpuSecond, closing.perCpuSecond);
  std::printf("capture, images off, connection kept open:          %.1f articles/s; %.1f per CPU second of the "
              "capturing thread, %.1f with the site's server threads\n",
              kept.perSecond, kept.perThreadCpuSecond, kept.perCpuSecond);
  // The same on PostgreSQL (a throw-away server on loopback), in this run for a fair comparison.
  if (tv::test::PgServer::available()) {
    Result pg = run(count, false, true, tv::db::Engine::PostgreSQL);
    std::printf("capture, images off, connection kept open, PostgreSQL: %.1f articles/s; %.1f per CPU second of the "
                "capturing thread (%.2f of SQLite's by wall time)\n",
                pg.perSecond, pg.perThreadCpuSecond, kept.perSecond > 0 ? pg.perSecond / kept.perSecond : 0.0);
  } else {
    std::printf("capture on PostgreSQL: skipped, the PostgreSQL server programs are not installed\n");
  }
  if (argc > 2 && std::string(argv[2]) == "off") return 0;
  Result on = run(count, true, false);
  std::printf("capture, images on (two 2 KB images per article, each written and synced): %.1f articles/s; %.1f per "
              "CPU second of the capturing thread\n",
              on.perSecond, on.perThreadCpuSecond);
  auto [peerClosing, peerClosingCpu] = pythonPeer(count, false);
  auto [peerKept, peerKeptCpu] = pythonPeer(count, true);
  std::printf("python peer, requests.get, connection closed: %.1f articles/s, %.1f per CPU second of its loop\n",
              peerClosing, peerClosingCpu);
  std::printf("python peer, requests.Session, kept open:     %.1f articles/s, %.1f per CPU second of its loop\n",
              peerKept, peerKeptCpu);
  auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
  std::printf("ratio to the peer, connection closed: %.2f by wall time, %.2f by CPU time\n",
              ratio(closing.perSecond, peerClosing), ratio(closing.perThreadCpuSecond, peerClosingCpu));
  std::printf("ratio to the peer, connection kept:   %.2f by wall time, %.2f by CPU time\n",
              ratio(kept.perSecond, peerKept), ratio(kept.perThreadCpuSecond, peerKeptCpu));
  std::printf("peak memory (KB) after 10%% / 50%% / 100%%, images off: %ld / %ld / %ld\n", closing.peakAt10,
              closing.peakAt50, closing.peakAtEnd);
  std::printf("peak memory (KB) after 10%% / 50%% / 100%%, images on:  %ld / %ld / %ld\n", on.peakAt10, on.peakAt50,
              on.peakAtEnd);
  return 0;
}
