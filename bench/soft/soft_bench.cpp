// The software capture benchmark: one capture per software page (object creation, settings,
// fetch, cut, address list, duplicate check, insert with its class counters) against a
// loopback site, with downloads off and with a 1 MB file per page (progress drawn, file
// written). Compare the first with bench/collect (articles) and the second with the raw
// transfer figure of bench/transfer.
// Usage: soft_bench [PAGES [DOWNLOADS]]   (default 500 pages, 50 downloads)
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "collect/soft/soft_site.h"
#include "platform/pagehost/allocator.h"
#include "support/raw_http_server.h"

namespace {

using tv::Variant;

// Only the calling thread's CPU time, so the loopback servers' threads are left out.
double threadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

// The markup here matches the start and end markers passed to softRule in run: name heading, intro
// div, size cell and a download list with one link.
std::string detail(int i, const std::string& link) {
  std::string intro = "<p>第" + std::to_string(i) + "个软件的介绍。</p><script>track();</script>";
  for (int k = 0; k < 20; ++k) intro += "<p>这是用来测量采集速度的段落，内容足够长以接近真实软件介绍的大小。Text.</p>";
  return "<html><head><meta charset=\"utf-8\"></head><body><h1 class=\"name\">软件" + std::to_string(i) +
         "</h1><div class=\"intro\">" + intro + "</div><td class=\"size\">1.2 MB</td><ul class=\"down\"><li><a href=\"" +
         link + "\">下载</a></li></ul></body></html>";
}

struct Result {
  double perSecond = 0, perThreadCpuSecond = 0, mbPerSecond = 0;
};

// A fresh site and file server per call, so the warm-up and the two measured runs never share
// routes or stored rows.
Result run(int count, bool downloads) {
  tv::test::SoftSite site;
  tv::test::RawHttpServer files;
  // One 1 MiB body (1 << 20 bytes) serves as the file behind every download route.
  const std::string file(1 << 20, 'z');
  for (int i = 0; i < count; ++i) {
    std::string link = "/d/" + std::to_string(i) + ".zip";
    // With downloads on, the link is an absolute URL on the separate file server; otherwise it
    // stays a site-relative /d/ path that nothing here routes.
    if (downloads) {
      files.route("/f/" + std::to_string(i) + ".zip", {tv::test::RawHttpServer::answer(200, file)});
      link = files.url("/f/" + std::to_string(i) + ".zip");
    }
    site.remote.page("/s/" + std::to_string(i) + ".html", "text/html; charset=utf-8", detail(i, link));
  }
  // UseDownload follows the downloads flag; the other settings are the same in both modes.
  site.setSoftConfig({{"UseDownload", Variant(int32_t{downloads ? 1 : 0})}, {"isProgress", Variant(int32_t{3})},
                      {"MaxDownSize", Variant(int32_t{0})}, {"AllowDownExt", Variant("zip")},
                      {"isZipFile", Variant(int32_t{0})}, {"RepeatDeal", Variant(int32_t{2})}});
  // The FindInfoCode pairs each numbered slot with the marker detail writes, so name, intro, size,
  // download list and link are all cut from every page.
  const int32_t id = site.addItem({{"ItemName", Variant("bench")},
                                   {"ClassID", Variant(int32_t{9})},
                                   {"Encoding", Variant("UTF-8")},
                                   {"IsDown", Variant(int32_t{1})},
                                   {"RemoveCode", Variant("1|1|0|0|0|0|0|0|0|0|0|0|0|0|0")},
                                   {"FindInfoCode", Variant(tv::test::softRule({{0, "<h1 class=\"name\">"},
                                                                                {1, "</h1>"},
                                                                                {2, "<div class=\"intro\">"},
                                                                                {3, "</div>"},
                                                                                {10, "<td class=\"size\">"},
                                                                                {11, "</td>"},
                                                                                {26, "<ul class=\"down\">"},
                                                                                {27, "</ul>"},
                                                                                {28, "<a href=\""},
                                                                                {29, "\""}},
                                                                               52))}});
  // Timing starts after all pages and the item are set up, so only the capture requests are
  // measured.
  const auto start = std::chrono::steady_clock::now();
  const double cpuStart = threadCpuSeconds();
  for (int i = 0; i < count; ++i) {
    const std::string url = site.remote.url("/s/" + std::to_string(i) + ".html");
    site.softRequest("action=savenew&ChannelID=2&ItemID=" + std::to_string(id),
                     [&](tv::soft::SoftCollection& sc) { tv::collect::captureOneLine(sc, url); });
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  Result r;
  r.perSecond = count / seconds;
  r.perThreadCpuSecond = count / (threadCpuSeconds() - cpuStart);
  // Uses decimal megabytes: 50 files of 1,048,576 bytes in 2 s give 50 × 1.048576 / 2 ≈ 26.2 MB/s.
  if (downloads) r.mbPerSecond = count * (file.size() / 1e6) / seconds;
  const int64_t stored = site.count("SELECT COUNT(*) FROM QX_SoftList");
  // A short count only prints a warning; the rates are still returned.
  if (stored != count) std::fprintf(stderr, "warning: %ld of %d pages stored\n", static_cast<long>(stored), count);
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  const int pages = argc > 1 ? std::atoi(argv[1]) : 500;
  const int downloads = argc > 2 ? std::atoi(argv[2]) : 50;
  tv::page::keepFreedMemory();
  // The warm-up uses a fifth of the pages, never fewer than 20, and its result is dropped.
  run(std::max(pages / 5, 20), false);  // warm-up
  const Result off = run(pages, false);
  std::printf("software capture, downloads off: %.1f pages/s; %.1f per CPU second of the capturing thread\n",
              off.perSecond, off.perThreadCpuSecond);
  // The download run uses the DOWNLOADS count, not PAGES, since each page moves a whole 1 MiB
  // file.
  const Result on = run(downloads, true);
  std::printf("software capture, 1 MB download each (progress drawn): %.1f pages/s, %.1f MB/s\n", on.perSecond,
              on.mbPerSecond);
  return 0;
}
