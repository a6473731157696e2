// Downloader throughput and peak memory: Execute + StartDownLoad of one file from a loopback
// server into a site folder, with the progress events off and on (a no-op handler).
//   transfer_bench <url> <site folder> <off|on>
// Prints "<MB/s> <peak RSS KB>"; run.sh runs it beside curl -o of the same file.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "host/context.h"
#include "platform/pagehost/memory_host.h"
#include "transfer/downloader.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: transfer_bench <url> <site folder> <off|on>\n");
    return 2;
  }
  tv::page::MemoryHost host;
  host.setSiteRoot(argv[2]);
  tv::page::PageScope scope(host.objects());
  tv::host::takePageObjects(tv::host::kAllSlots);
  auto d = std::make_shared<tv::transfer::Downloader>();
  d->setUrl(argv[1]);
  d->SetSaveFilePath("/down/");
  d->UnsealDown = true;
  d->InceptExt = "";
  d->Progress = std::string(argv[3]) == "on";
  d->onGetData([](int32_t, int32_t, const std::string&) {});
  auto start = std::chrono::steady_clock::now();
  d->Execute();
  bool ok = d->StartDownLoad();
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!ok) {
    std::fprintf(stderr, "download failed: %d %s\n", d->ErrNumber, d->Description().c_str());
    return 1;
  }
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  std::printf("%.1f %ld\n", static_cast<double>(d->FileSize) / 1e6 / secs, ru.ru_maxrss);
  return 0;
}
