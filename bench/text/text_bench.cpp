// How the text layer scales on a 1 MB single-line Chinese list page: regex find-all and
// replace, charset decoding, and character-position searches.
#include <benchmark/benchmark.h>

#include <string>

#include "platform/text/charset.h"
#include "platform/text/regexp.h"
#include "platform/text/strings.h"

namespace {

// Built once on the first call, with no line breaks at all; appending stops at the first whole
// item that reaches 1 MiB, so the page ends slightly over that size.
const std::string& chinesePage() {
  static const std::string page = [] {
    std::string s;
    int i = 0;
    while (s.size() < (1 << 20))
      s += "<li><a href=/news/" + std::to_string(i++) + ".html>新闻标题第一条中文内容</a> 发布时间 2024-01-01</li>";
    return s;
  }();
  return page;
}

void BM_ExecuteFindAll(benchmark::State& state) {
  const tv::text::RegExp re("(<a href=)(.+?)(</a>)", true, true);
  size_t found = 0;
  // found keeps the match count of the last iteration, reported as a counter.
  for (auto _ : state) found = re.Execute(chinesePage()).size();
  state.counters["matches"] = static_cast<double>(found);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * chinesePage().size()));
}
BENCHMARK(BM_ExecuteFindAll)->Unit(benchmark::kMillisecond);

void BM_ReplaceEveryTag(benchmark::State& state) {
  // Every tag is replaced with nothing, so the output holds only the text between tags.
  const tv::text::RegExp re("<(.[^>]*)>", true, true);
  for (auto _ : state) benchmark::DoNotOptimize(re.Replace(chinesePage(), ""));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * chinesePage().size()));
}
BENCHMARK(BM_ReplaceEveryTag)->Unit(benchmark::kMillisecond);

void BM_LazyRegionOverWholePage(benchmark::State& state) {
  // The wrapped copy is built once outside the timed loop; the lazy (.|\n)+? must extend across
  // the whole page to reach </body>.
  const std::string page = "<body>" + chinesePage() + "</body>";
  const tv::text::RegExp re("<body>((.|\\n)+?)</body>");
  for (auto _ : state) benchmark::DoNotOptimize(re.Execute(page));
}
BENCHMARK(BM_LazyRegionOverWholePage)->Unit(benchmark::kMillisecond);

void BM_DecodeGb2312(benchmark::State& state) {
  // Encoded once outside the loop; bytes processed counts the GB2312 input, two bytes per Han
  // character against three in UTF-8.
  const std::string bytes = *tv::text::encode(chinesePage(), "GB2312");
  for (auto _ : state) benchmark::DoNotOptimize(tv::text::decode(bytes, "GB2312"));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_DecodeGb2312)->Unit(benchmark::kMillisecond);

void BM_InStrTextCompare(benchmark::State& state) {
  // The needle is absent, so every iteration scans the whole page with the caseless comparison.
  for (auto _ : state)
    benchmark::DoNotOptimize(tv::text::InStr(chinesePage(), "NOT THERE", tv::text::Compare::Text));
}
BENCHMARK(BM_InStrTextCompare)->Unit(benchmark::kMillisecond);

void BM_Len(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(tv::text::Len(chinesePage()));
}
// Reported in microseconds, unlike the other cases.
BENCHMARK(BM_Len)->Unit(benchmark::kMicrosecond);

}  // namespace
