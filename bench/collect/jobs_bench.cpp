// The parallel-items benchmark: `tolvamer collect --all` over many items on several loopback
// sites that answer with a network's delay, with --jobs 1 and with --jobs 8, counting the
// requests each site serves at once to show the per-host limit holds.
// Usage: jobs_bench [ITEMS [HOSTS [ARTICLES [DELAY_MS]]]]   (default 20 items on 10 hosts,
// 200 articles each, 20 ms per answer)
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/classes.h"
#include "app/collect/collect_command.h"
#include "app/site/site_folder.h"
#include "platform/automation/convert.h"
#include "platform/db/db.h"
#include "platform/text/charset.h"
#include "platform/web/config.h"
#include "support/fixture_server.h"
#include "support/temp_folder.h"

namespace {

using namespace tv;

// One remote site, counting the requests it serves at once.
struct Host {
  // Each Host is held by unique_ptr in a vector because the request hooks capture it by reference,
  // so its address must stay fixed while main keeps adding hosts and running both collects.
  test::FixtureServer server{true};
  // inside is raised and lowered around each request's delay, and peak keeps the highest value
  // inside reached; collect resets peak before each run, while inside returns to zero on its own.
  std::atomic<int> inside{0}, peak{0};
};

// The routes declare gb2312 and the items are inserted with Encoding 'GB2312', so every body is
// converted from UTF-8 before it is served.
std::string gb(const std::string& utf8) { return *text::encode(utf8, "GB2312"); }

// Builds the item's FindInfoCode: the h1 and body markers joined by "$$$", then 32 more "$$$0"
// pieces, one for each i from 4 through 35.
std::string articleRules() {
  std::string out = "<h1>$$$</h1>$$$<div id=\"body\">$$$</div>";
  for (int i = 4; i < 36; ++i) out += "$$$0";
  return out;
}

// Serves item `item`'s list and articles on host, every answer after delayMs.
std::string serveItem(Host& host, int item, int articles, int delayMs) {
  // Wraps a body in a route whose hook runs on every request, so each article and list answer both
  // counts toward the host's concurrency and waits delayMs.
  auto answer = [&host, delayMs](std::string body) {
    test::FixtureRoute r;
    r.headers = {{"Content-Type", "text/html; charset=gb2312"}};
    r.body = std::move(body);
    r.onRequest = [&host, delayMs] {
      // compare_exchange_weak reloads seen when it fails, so the loop ends once peak is at least
      // now; if threads holding 3 and 4 race and 4 is stored first, the thread holding 3 sees 4
      // and stops.
      int now = ++host.inside, seen = host.peak.load();
      while (now > seen && !host.peak.compare_exchange_weak(seen, now)) {
      }
      // The sleep happens while inside is raised, so two overlapping requests to one host show up
      // as a peak of 2.
      std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
      --host.inside;
    };
    return r;
  };
  // Items that share a host, such as items 0 and 10 with 10 hosts, stay apart through their own
  // /i<item> prefix.
  const std::string prefix = "/i" + std::to_string(item);
  std::string list = "<html><body><ul id=\"list\">";
  for (int a = 0; a < articles; ++a) {
    const std::string path = prefix + "/" + std::to_string(a) + ".html";
    const std::string title = "项目" + std::to_string(item) + "文章" + std::to_string(a);
    list += "<li><a href=\"" + path + "\">文章</a></li>";
    std::string body = "<p>" + title + "的正文。</p>";
    for (int k = 0; k < 20; ++k) body += "<p>用来测量并行采集的段落，长度接近一篇真实的文章。</p>";
    // List links are site-relative paths, resolved against the host's base URL that makeSite
    // stores as the item's SiteUrl.
    host.server.route(path, answer(gb("<html><body><h1>" + title + "</h1><div id=\"body\">" + body + "</div></body></html>")));
  }
  host.server.route(prefix + ".html", answer(gb(list + "</ul></body></html>")));
  // The returned absolute URL becomes the item's RemoteListUrl in makeSite.
  return host.server.url(prefix + ".html");
}

// A new site whose open items are the benchmark's; returns its folder.
std::string makeSite(const test::TempFolder& tmp, const std::string& name, std::vector<std::unique_ptr<Host>>& hosts,
                     const std::vector<std::string>& lists) {
  const std::string dir = tmp / name;
  app::createSiteFolder(dir, "admin", "bench-password");
  auto c = db::connect(web::loadConfig(dir).collectionDb);
  // Stops every item the new site already has, so the run gathers only the items inserted below.
  c->Execute("UPDATE QX_NewsItem SET StopItem=1");
  c->Execute("UPDATE QX_NewsConfig SET stopGather=0,RepeatDeal=0,setInterval=0 WHERE id=1");
  for (size_t i = 0; i < lists.size(); ++i) {
    // Uses the same i modulo host-count assignment as main's serveItem calls, so each item's
    // SiteUrl names the host that actually serves lists[i].
    Host& host = *hosts[i % hosts.size()];
    c->ExecuteParams(
        "INSERT INTO QX_NewsItem (ItemName,SiteUrl,ChannelID,ClassID,StopItem,Encoding,RemoteListUrl,IsPagination,"
        "FindListCode,FindInfoCode) VALUES (?,?,1,4,0,'GB2312',?,0,?,?)",
        {Variant("并行项目" + std::to_string(i)), Variant(host.server.baseUrl() + "/"), Variant(lists[i]),
         Variant(std::string("<ul id=\"list\">$$$</ul>$$$<a href=\"$$$\">$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0$$$0")),
         Variant(articleRules())});
  }
  c->Close();
  return dir;
}

struct Outcome {
  double seconds = 0;
  int status = 0;
  int peak = 0;      // the most requests one site served at once
  int64_t stored = 0;
};

Outcome collect(const std::string& dir, int jobs, std::vector<std::unique_ptr<Host>>& hosts) {
  // Both runs share the same hosts, so the peak left from the first run is cleared before the
  // second.
  for (auto& h : hosts) h->peak = 0;
  std::ostringstream out, err;
  app::CollectIo io;
  io.out = &out;
  io.err = &err;
  // Pauses from the settings are skipped so the timing measures only the sites' delay and the
  // capture work.
  io.sleepMs = [](int) {};  // the sites' delay stands for the network; no pauses of the settings
  const auto start = std::chrono::steady_clock::now();
  Outcome o;
  o.status = app::runCollectWith({dir, "--all", "--jobs", std::to_string(jobs), "--quiet"}, io);
  o.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  for (auto& h : hosts) o.peak = std::max(o.peak, h->peak.load());
  auto site = db::connect(web::loadConfig(dir).siteDb);
  // Counts rows whose title starts with the prefix serveItem gives every article; each site folder
  // has its own site database, so the two runs never count each other's rows.
  o.stored = toLong(site->Execute("SELECT COUNT(*) FROM QX_Article WHERE title LIKE '项目%'")->Field(0));
  site->Close();
  // A failed run is still returned and reported, so main can print both results before failing.
  if (o.status != 0) std::fprintf(stderr, "collect --jobs %d ended with %d: %s\n", jobs, o.status, err.str().c_str());
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  const int items = argc > 1 ? std::atoi(argv[1]) : 20;
  const int hostCount = argc > 2 ? std::atoi(argv[2]) : 10;
  const int articles = argc > 3 ? std::atoi(argv[3]) : 200;
  const int delayMs = argc > 4 ? std::atoi(argv[4]) : 20;
  if (items < 1 || hostCount < 1 || articles < 1 || delayMs < 0) {
    std::fprintf(stderr, "usage: jobs_bench [ITEMS [HOSTS [ARTICLES [DELAY_MS]]]]\n");
    return 2;
  }
  // The last argument 0 keeps a TOLVAMER_SHARE already set in the environment.
  setenv("TOLVAMER_SHARE", TV_SOURCE_DIR, 0);
  app::registerAllClasses();
  test::TempFolder tmp;
  std::vector<std::unique_ptr<Host>> hosts;
  for (int h = 0; h < hostCount; ++h) hosts.push_back(std::make_unique<Host>());
  std::vector<std::string> lists;
  // Item i is served by host i % hostCount; the defaults of 20 items on 10 hosts give every host
  // two lists.
  for (int i = 0; i < items; ++i) lists.push_back(serveItem(*hosts[static_cast<size_t>(i % hostCount)], i, articles, delayMs));

  // Each job count gets a fresh site folder, so the second run does not start from the first run's
  // stored articles.
  const Outcome one = collect(makeSite(tmp, "one", hosts, lists), 1, hosts);
  const Outcome eight = collect(makeSite(tmp, "eight", hosts, lists), 8, hosts);
  // Computed in 64 bits so a large items × articles product does not overflow int.
  const int64_t expected = static_cast<int64_t>(items) * articles;
  std::printf("%d items on %d loopback sites, %d articles each, %d ms per answer\n", items, hostCount, articles, delayMs);
  std::printf("--jobs 1: %.1f s, %lld of %lld articles stored, at most %d request(s) at once to one site\n", one.seconds,
              static_cast<long long>(one.stored), static_cast<long long>(expected), one.peak);
  std::printf("--jobs 8: %.1f s, %lld of %lld articles stored, at most %d request(s) at once to one site\n", eight.seconds,
              static_cast<long long>(eight.stored), static_cast<long long>(expected), eight.peak);
  std::printf("speed-up with 8 jobs: %.2fx\n", eight.seconds > 0 ? one.seconds / eight.seconds : 0.0);
  // Succeeds only when both runs end with status 0 and no site ever saw more than one request at
  // once, with --jobs 8 included.
  return one.status == 0 && eight.status == 0 && one.peak <= 1 && eight.peak <= 1 ? 0 : 1;
}
