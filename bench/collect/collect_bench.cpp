// The capture benchmark: one capture request per article (object creation, settings, fetch,
// cut, clean, duplicate check, insert with its class counters) against a loopback site, with
// images off and on; the peak memory across the run; and the Python peer on the same site.
// Usage: collect_bench [COUNT [off]]   (default 1000; "off": only the run with images off, for profiling)
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <string>
#include <utility>

#include "collect/news/news_site.h"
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

Result run(int count, bool images) {
  NewsSite site;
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
std::pair<double, double> pythonPeer(int count) {
  NewsSite site;
  for (int i = 0; i < count; ++i)
    tv::test::serveArticle(site.remote, "/a/" + std::to_string(i) + ".html", "文章标题" + std::to_string(i), body(i, false));
  std::string cmd = "/usr/bin/python3 " + std::string(TV_BENCH_DIR) + "/peer.py " + site.remote.baseUrl() + " " +
                    std::to_string(count) + " " + (site.folder / "peer.db");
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
  Result off = run(count, false);
  if (argc > 2 && std::string(argv[2]) == "off") {
    std::printf("capture, images off: %.1f articles/s; %.1f per CPU second of the capturing thread\n", off.perSecond,
                off.perThreadCpuSecond);
    return 0;
  }
  Result on = run(count, true);
  auto [peer, peerCpu] = pythonPeer(count);
  std::printf("articles: %d\n", count);
  std::printf("capture, images off: %.1f articles/s; %.1f per CPU second of the capturing thread, %.1f with the "
              "site's server threads\n",
              off.perSecond, off.perThreadCpuSecond, off.perCpuSecond);
  std::printf("capture, images on:  %.1f articles/s; %.1f per CPU second of the capturing thread, %.1f with the "
              "site's server threads\n",
              on.perSecond, on.perThreadCpuSecond, on.perCpuSecond);
  std::printf("python peer:         %.1f articles/s, %.1f per CPU second (its loop, start-up excluded)\n", peer, peerCpu);
  std::printf("ratio to the peer:   %.2f by wall time, %.2f by CPU time (capturing thread against the peer's loop)\n",
              peer > 0 ? off.perSecond / peer : 0.0, peerCpu > 0 ? off.perThreadCpuSecond / peerCpu : 0.0);
  std::printf("peak memory (KB) after 10%% / 50%% / 100%%, images off: %ld / %ld / %ld\n", off.peakAt10, off.peakAt50,
              off.peakAtEnd);
  std::printf("peak memory (KB) after 10%% / 50%% / 100%%, images on:  %ld / %ld / %ld\n", on.peakAt10, on.peakAt50,
              on.peakAtEnd);
  return 0;
}
