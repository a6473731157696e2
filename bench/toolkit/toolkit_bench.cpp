// Throughput of the toolkit's text pipelines on a synthetic page, and the reference scans
// that run.sh compares them with. Prints "engine<TAB>operation<TAB>MB/s" lines.
//   toolkit_bench generate <bytes> <links> <file>   writes the synthetic page
//   toolkit_bench run <file>                         measures on it
#include <sys/resource.h>

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <string.h>

#include "platform/text/strings.h"
#include "synthetic_page.h"
#include "toolkit/marker_match.h"
#include "toolkit/vbprocess.h"

namespace {

volatile size_t sink = 0;  // keeps results alive so the work is not optimised away

// CPU seconds of this thread: the machine is shared, and wall time would count the waits.
double cpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Best CPU seconds per call over repeated calls (at least 5 calls and 0.3 s).
double bestSeconds(const std::function<size_t()>& fn) {
  double best = 1e30, total = 0;
  for (int n = 0; n < 5 || total < 0.3; ++n) {
    double t0 = cpuSeconds();
    sink = sink + fn();
    double s = cpuSeconds() - t0;
    best = std::min(best, s);
    total += s;
    if (n > 2000) break;
  }
  return best;
}

void report(const char* op, size_t bytes, const std::function<size_t()>& fn) {
  double s = bestSeconds(fn);
  std::printf("tolvamer\t%s\t%.0f\n", op, static_cast<double>(bytes) / s / 1e6);
  std::fflush(stdout);
}

std::string readFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Peak resident memory of the process so far, in bytes.
double peakBytes() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return static_cast<double>(ru.ru_maxrss) * 1024.0;
}

int run(const char* path) {
  using namespace bench;
  const double peakBefore = peakBytes();
  tv::toolkit::VBProcess vb;
  const std::string page = readFile(path);
  const size_t n = page.size();
  if (n == 0) {
    std::fprintf(stderr, "empty page %s\n", path);
    return 1;
  }
  const std::string trimmed = vb.ReplaceTrim(page);

  // The hardware's limit: one pass of memmem over the page for a text that is not there.
  report("memmem scan", n, [&] {
    const char needle[] = "</no-such-marker>";
    return ::memmem(page.data(), n, needle, sizeof needle - 1) == nullptr ? 1u : 0u;
  });

  auto listPipeline = [&] {
    std::string t = vb.ReplaceTrim(page);
    std::string region = vb.CutFixed(t, kListStart, kListEnd);
    std::string links = vb.FindMatch(region, kLinkStart, kLinkEnd);
    size_t total = 0;
    for (const auto& link : tv::text::Split(links, "|||")) total += vb.FormatRemoteUrl(kPageUrl, link).size();
    return total;
  };
  auto articlePipeline = [&] {
    std::string t = vb.ReplaceTrim(page);
    std::string title = vb.CutFixed(t, kTitleStart, kTitleEnd);
    std::string body = vb.CutFixed(t, kBodyStart, kBodyEnd);
    body = vb.Html2Ubb(body, "");
    body = vb.CheckMatch(body, kAdStart, kAdEnd);
    vb.PictureExist = false;
    body = vb.FormatContentUrl(body, kPageUrl);
    return title.size() + body.size();
  };

  const std::string region = vb.CutFixed(trimmed, kListStart, kListEnd);
  const std::string links = vb.FindMatch(region, kLinkStart, kLinkEnd);
  const auto linkList = tv::text::Split(links, "|||");
  const std::string body = vb.CutFixed(trimmed, kBodyStart, kBodyEnd);
  std::fprintf(stderr, "page %zu bytes, %zu links, body %zu bytes\n", n, linkList.size(), body.size());

  report("ReplaceTrim", n, [&] { return vb.ReplaceTrim(page).size(); });
  report("CutFixed list region", n, [&] { return vb.CutFixed(trimmed, kListStart, kListEnd).size(); });
  report("FindMatch links (page)", n, [&] { return vb.FindMatch(trimmed, kLinkStart, kLinkEnd).size(); });
  report("FindMatch links (PCRE2 path)", n, [&] {
    return tv::toolkit::FindRegionsByRegex(trimmed, kLinkStart, kLinkEnd, true, true).size();
  });
  report("FormatRemoteUrl x links", n, [&] {
    size_t total = 0;
    for (const auto& link : linkList) total += vb.FormatRemoteUrl(kPageUrl, link).size();
    return total;
  });
  report("list-page pipeline", n, listPipeline);
  report("CutFixed title+body", n, [&] {
    return vb.CutFixed(trimmed, kTitleStart, kTitleEnd).size() + vb.CutFixed(trimmed, kBodyStart, kBodyEnd).size();
  });
  report("Html2Ubb default (page)", n, [&] { return vb.Html2Ubb(trimmed, "").size(); });
  report("CheckMatch ads", n, [&] { return vb.CheckMatch(body, kAdStart, kAdEnd).size(); });
  report("FormatContentUrl", n, [&] { return vb.FormatContentUrl(body, kPageUrl).size(); });
  report("article pipeline", n, articlePipeline);
  report("tag strip (page)", n, [&] { return vb.CheckHTML(trimmed).size(); });

  // Growth of the peak over the process before the page was read, in pages: the page itself,
  // its trimmed copy and every intermediate result the pipelines held at once.
  std::printf("tolvamer\tpeak memory growth / page\t%.1f\n", (peakBytes() - peakBefore) / static_cast<double>(n));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "generate") == 0) {
    std::ofstream out(argv[4], std::ios::binary);
    out << bench::makePage(std::stoul(argv[2]), std::stoi(argv[3]));
    return out ? 0 : 1;
  }
  if (argc == 3 && std::strcmp(argv[1], "run") == 0) return run(argv[2]);
  std::fprintf(stderr, "usage: toolkit_bench generate <bytes> <links> <file> | run <file>\n");
  return 2;
}
