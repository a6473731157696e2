// tolvamer collect [DIR] --item N | --all: runs collection items headless, through the same
// host page, list stage and capture requests a browser drives.
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <iostream>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "app/collect/collect_command.h"
#include "app/collect/collect_lock.h"
#include "app/collect/collect_options.h"
#include "app/collect/collect_run.h"
#include "app/collect/collect_summary.h"
#include "app/collect/redis_run_lock.h"
#include "app/site/site_folder.h"
#include "app/site/site_upgrade.h"
#include "platform/automation/convert.h"
#include "platform/automation/registry.h"
#include "collect/common/link_history.h"
#include "collect/common/run_list_store.h"
#include "collect/common/run_resume.h"
#include "platform/db/db.h"
#include "platform/fs/process.h"
#include "platform/http/http.h"
#include "platform/text/strings.h"
#include "platform/web/config.h"
#include "toolkit/sitepath.h"

namespace tv::app {

namespace {

enum Exit { kDone = 0, kFailed = 1, kUsage = 2, kBusy = 3 };

// How long a run's lock in Redis lasts unless renewed (it is renewed every third of it while
// the run goes on, so only a run that died lets it lapse).
constexpr std::chrono::milliseconds kRedisLockTtl{30000};

std::string hostName() {
  char name[256] = {};
  return ::gethostname(name, sizeof name - 1) == 0 ? std::string(name) : std::string("this machine");
}

// How many runs --history lists.
constexpr int kHistoryRuns = 50;

struct ItemRow {
  int32_t id = 0;
  std::string name;
  int32_t channel = 0;
};

const web::HostPage* hostPageOf(const web::SiteConfig& config, std::string_view progid) {
  for (const auto& p : config.pages)
    if (text::EqualsNoCase(p.progid, progid)) return &p;
  return nullptr;
}

// The items to run. Only numbers reach the SQL text, so nothing outside can change it.
std::vector<ItemRow> itemsToRun(const web::SiteConfig& config, const CollectOptions& o) {
  db::Connection c;
  c.Open(config.collectionDb);
  std::string sql = "SELECT ItemID,ItemName,ChannelID FROM " + o.kind->itemTable;
  if (o.item) {
    sql += " WHERE ItemID=" + std::to_string(*o.item);
  } else {
    sql += " WHERE ChannelID=" + std::to_string(o.channel.value_or(o.kind->defaultChannelID)) +
           " AND StopItem=0 ORDER BY ItemID";
  }
  std::vector<ItemRow> rows;
  auto rs = c.Execute(sql);
  while (!rs->Eof()) {
    rows.push_back({static_cast<int32_t>(toLong(rs->Field(0))), toTextOrEmpty(rs->Field(1)),
                    static_cast<int32_t>(toLong(rs->Field(2)))});
    rs->MoveNext();
  }
  rs->Close();
  c.Close();
  return rows;
}

// Runs one item under its run lock; never throws.
ItemSummary runOne(const web::SiteConfig& config, const web::HostPage& page, const CollectOptions& o, const ItemRow& item,
                   ProgressBoard& board, bool labelled, CollectIo& io,
                   const std::function<void(const std::string&)>& complain,
                   const std::shared_ptr<page::RedisClient>& redis) {
  ItemSummary s;
  s.itemId = item.id;
  s.name = item.name;
  s.kind = o.kind->commandName;
  const std::string what = o.kind->commandName + " item " + std::to_string(item.id);
  RunLock fileLock;
  std::unique_ptr<RedisRunLock> redisLock;
  try {
    bool got = false;
    std::string holder;
    if (redis) {
      redisLock = std::make_unique<RedisRunLock>(redis, o.kind->commandName, item.id);
      got = redisLock->tryAcquire(kRedisLockTtl, "tolvamer collect, process " + std::to_string(::getpid()) + " on " +
                                                     hostName());
      if (got) redisLock->keepAlive(kRedisLockTtl);
      holder = redisLock->holderNote();
    } else {
      got = fileLock.tryAcquire(RunLock::pathFor(config.dataFolder, o.kind->commandName, item.id), "", kRunLockLease);
      if (got) fileLock.keepAlive(kRunLockLease);
      if (fileLock.holderPid() > 0) holder = "process " + std::to_string(fileLock.holderPid());
    }
    if (!got) {
      s.outcome = "busy";
      s.message = "being collected by another run";
      if (!holder.empty()) s.message += " (" + holder + ")";
      complain(what + " is " + s.message + "; not started");
      return s;
    }
  } catch (const std::exception& e) {
    s.outcome = "error";
    s.message = e.what();
    complain(s.message);
    return s;
  }
  ItemRunRequest req;
  req.config = &config;
  req.page = &page;
  req.itemId = item.id;
  int32_t channel = o.channel ? *o.channel : item.channel;
  req.channelId = channel > 0 ? channel : o.kind->defaultChannelID;
  req.admin = o.admin;
  req.restart = o.restart;
  req.stopRequested = io.stopRequested;
  ProgressReporter progress(board, labelled);
  const auto started = std::chrono::steady_clock::now();
  progress.startItem(item.id, item.name);
  ItemRunResult r = runItem(req, progress, io.sleepMs);
  s.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  s.done = r.done;
  s.total = r.total;
  s.stored = r.stored;
  s.skipped = r.skipped;
  s.failed = r.failed;
  s.known = r.known;
  s.notModified = r.notModified;
  s.nothingNew = r.nothingNew;
  s.resumedFrom = r.resumedFrom;
  s.bytes = r.bytes;
  s.failures = r.failures;
  if (r.listFailed) {
    s.outcome = "failed";
    s.message = "the list stage failed: " + r.message;
    complain(what + ": " + s.message);
    return s;
  }
  progress.finishItem(r.done, r.total, r.stored, r.ok, r.skipped, r.failed);
  if (r.ok && r.failed > 0) {
    // Lines failed: the run did not do its work, and a monitor must see that.
    s.outcome = "failed";
    s.message = r.message;
    complain(what + ": " + r.message);
  } else if (r.ok) {
    s.outcome = "finished";
  } else if (r.stopped) {
    s.outcome = "stopped";
  } else {
    s.outcome = "failed";
    s.message = r.message;
    complain(what + ": " + r.message);
  }
  return s;
}

// --history: the recent runs of the kind (every kind unless --kind was given), or of one item.
int printHistory(const web::SiteConfig& config, const CollectOptions& o, CollectIo& io) {
  std::vector<collect::RunRecord> runs;
  try {
    db::Connection c;
    c.Open(config.collectionDb);
    runs = collect::recentRuns(c, o.kindNamed || o.item ? o.kind->commandName : "", o.item.value_or(0), kHistoryRuns);
    c.Close();
  } catch (const std::exception& e) {
    *io.err << "tolvamer collect: cannot read the runs: " << e.what() << "\n";
    return kFailed;
  }
  *io.out << (o.json ? historyJson(runs) : historyTable(runs)) << std::flush;
  return kDone;
}

// --forget-history: the item's links are forgotten, so its next run fetches every one again.
int forgetHistory(const web::SiteConfig& config, const CollectOptions& o, CollectIo& io) {
  try {
    db::Connection c;
    c.Open(config.siteDb);
    const int64_t n = collect::forgetLinkHistory(c, o.kind->commandName, *o.item);
    c.Close();
    if (!o.quiet)
      *io.out << "forgot " << n << (n == 1 ? " link" : " links") << " of " << o.kind->commandName << " item " << *o.item
              << "; its next run fetches every link again\n";
  } catch (const std::exception& e) {
    *io.err << "tolvamer collect: cannot clear the link history: " << e.what() << "\n";
    return kFailed;
  }
  return kDone;
}

}  // namespace

int runCollectWith(const CommandArgs& args, CollectIo& io) {
  std::ostream& out = *io.out;
  std::ostream& err = *io.err;
  CollectOptions o;
  try {
    o = parseCollectOptions(args);
  } catch (const std::invalid_argument& e) {
    err << "tolvamer collect: " << e.what() << "\n" << collectUsage();
    return kUsage;
  }
  if (o.help) {
    out << collectUsage();
    return kDone;
  }

  // A site folder of an older build gets what this one needs (tables, host pages) before it
  // is read; one of a newer build is refused.
  try {
    const SiteUpgrade upgrade = upgradeSiteFolder(o.folder);
    if (!upgrade.changes.empty() && !o.json && !o.quiet)
      out << "tolvamer collect: brought " << o.folder << " up to date: " << describeUpgrade(upgrade, false);
  } catch (const web::ConfigError& e) {
    err << "tolvamer collect: " << e.what() << "\n";
    return kUsage;
  } catch (const std::exception& e) {
    err << "tolvamer collect: warning: the site folder could not be brought up to date: " << e.what() << "\n";
  }
  web::SiteConfig config;
  try {
    config = web::loadConfig(o.folder);
  } catch (const std::exception& e) {
    err << "tolvamer collect: " << e.what() << "\n";
    return kUsage;
  }
  http::setSettings(config.fetch);
  collect::setResumeWindowHours(config.resumeHours);
  toolkit::setWorkFolder(config.workFolder);
  if (o.history) return printHistory(config, o, io);
  if (o.forgetHistory) return forgetHistory(config, o, io);
  // Half-written files of a run that was killed would lie hidden in the program's folders
  // for good.
  for (const std::string& line : sweepStaleTempFiles(config)) err << "tolvamer collect: " << line << "\n";
  if (!isRegisteredProgID(o.kind->progId)) {
    err << "tolvamer collect: the " << o.kind->commandName << " kind is not available in this build (" << o.kind->progId
        << " is not provided yet)\n";
    return kUsage;
  }
  const web::HostPage* page = hostPageOf(config, o.kind->progId);
  if (!page) {
    err << "tolvamer collect: " << config.folder << "/" << web::kConfigFileName << " has no [[page]] with progid = \""
        << o.kind->progId << "\"; the " << o.kind->commandName << " items cannot be run\n";
    return kUsage;
  }

  std::vector<ItemRow> items;
  try {
    items = itemsToRun(config, o);
  } catch (const std::exception& e) {
    err << "tolvamer collect: cannot read the items: " << e.what() << "\n";
    return kFailed;
  }
  if (o.item && items.empty()) {
    err << "tolvamer collect: there is no " << o.kind->commandName << " item " << *o.item << "\n";
    return kFailed;
  }
  if (items.empty() && !o.quiet)
    out << "no open " << o.kind->commandName << " items in channel " << o.channel.value_or(o.kind->defaultChannelID) << "\n";

  // With the stores in Redis the item locks and the run lists live there too, shared with
  // the servers of the site on other machines.
  std::shared_ptr<page::RedisClient> redis;
  if (config.storeKind == "redis") {
    try {
      redis = std::make_shared<page::RedisClient>(page::parseRedisUrl(config.storeUrl), config.storePrefix);
      redis->ping();
    } catch (const std::exception& e) {
      err << "tolvamer collect: the run locks are kept in Redis, which cannot be used: " << e.what() << "\n";
      return kFailed;
    }
    collect::setRunListStore(std::make_shared<RedisRunListStore>(redis));
  }
  struct ForgetListStore {
    bool set;
    ~ForgetListStore() {
      if (set) collect::setRunListStore(nullptr);
    }
  } forgetListStore{redis != nullptr};

  const bool silent = o.quiet || o.json;
  auto mode = silent ? ProgressBoard::Mode::Quiet : io.terminal ? ProgressBoard::Mode::Bar : ProgressBoard::Mode::Lines;
  ProgressBoard board(out, mode, io.columns);
  const int jobs = std::clamp<int>(o.jobs, 1, static_cast<int>(std::max<size_t>(items.size(), 1)));
  std::mutex errMutex;
  auto complain = [&](const std::string& text) {
    std::lock_guard lock(errMutex);
    err << "tolvamer collect: " << text << "\n" << std::flush;
  };

  // Each item runs on one thread of its own, in its own page context; a worker takes the
  // next item when its last one is done.
  std::vector<ItemSummary> summaries(items.size());
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t i = next++; i < items.size(); i = next++) {
      if (io.stopRequested && io.stopRequested()) {
        summaries[i].itemId = items[i].id;
        summaries[i].name = items[i].name;
        summaries[i].kind = o.kind->commandName;
        summaries[i].outcome = "not started";
        continue;
      }
      summaries[i] = runOne(config, *page, o, items[i], board, jobs > 1, io, complain, redis);
    }
  };
  if (jobs == 1) {
    work();
  } else {
    std::vector<std::thread> workers;
    for (int j = 0; j < jobs; ++j) workers.emplace_back(work);
    for (auto& t : workers) t.join();
  }

  int status = kDone;
  for (const auto& s : summaries) {
    if (s.outcome == "failed" || s.outcome == "error") status = kFailed;
    if (s.outcome == "busy" && status == kDone) status = kBusy;
  }
  if (o.json) {
    out << summaryJson(summaries, status) << std::flush;
  } else if (!o.quiet && (summaries.size() > 1 || jobs > 1)) {
    out << "\n" << summaryTable(summaries) << std::flush;
  }
  return status;
}

namespace {

std::atomic<bool> gStop{false};

// The first Ctrl-C (or SIGTERM) stops the runs after the capture going on, as the stop
// button does, so each run is recorded as stopped; a download going on ends at once, so the
// capture does not wait for it. A second one ends the program.
extern "C" void onStopSignal(int) {
  gStop = true;
  http::stopTransfers();
}

}  // namespace

int runCollect(const CommandArgs& args) {
  struct sigaction sa {};
  sa.sa_handler = onStopSignal;
  sa.sa_flags = SA_RESETHAND;
  sigemptyset(&sa.sa_mask);
  ::sigaction(SIGINT, &sa, nullptr);
  ::sigaction(SIGTERM, &sa, nullptr);
  CollectIo io;
  io.out = &std::cout;
  io.err = &std::cerr;
  io.terminal = ::isatty(STDOUT_FILENO) == 1;
  winsize ws{};
  if (io.terminal && ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) io.columns = ws.ws_col;
  io.sleepMs = [](int ms) { fs::sleepMs(ms); };
  io.stopRequested = [] { return gStop.load(); };
  return runCollectWith(args, io);
}

}  // namespace tv::app
