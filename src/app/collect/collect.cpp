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
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "app/collect/collect_command.h"
#include "app/command_line.h"
#include "app/collect/collect_lock.h"
#include "app/collect/collect_options.h"
#include "app/collect/collect_run.h"
#include "app/collect/collect_summary.h"
#include "app/collect/redis_run_lock.h"
#include "app/kinds.h"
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
  const CollectKind* kind = nullptr;
  const web::HostPage* page = nullptr;  // the kind's host page
};

const web::HostPage* hostPageOf(const web::SiteConfig& config, std::string_view progid) {
  for (const auto& p : config.pages)
    if (text::EqualsNoCase(p.progid, progid)) return &p;
  return nullptr;
}

// The items of one kind to run. Only numbers reach the SQL text, so nothing outside can
// change it.
std::vector<ItemRow> itemsToRun(const web::SiteConfig& config, const CollectOptions& o, const CollectKind& kind) {
  db::Connection c;
  c.Open(config.collectionDb);
  std::string sql = "SELECT ItemID,ItemName,ChannelID FROM " + kind.itemTable;
  if (o.item) {
    sql += " WHERE ItemID=" + std::to_string(*o.item);
  } else {
    sql += " WHERE ChannelID=" + std::to_string(o.channel.value_or(kind.defaultChannelID)) +
           " AND StopItem=0 ORDER BY ItemID";
  }
  std::vector<ItemRow> rows;
  auto rs = c.Execute(sql);
  while (!rs->Eof()) {
    rows.push_back({static_cast<int32_t>(toLong(rs->Field(0))), toTextOrEmpty(rs->Field(1)),
                    static_cast<int32_t>(toLong(rs->Field(2))), &kind, nullptr});
    rs->MoveNext();
  }
  rs->Close();
  c.Close();
  return rows;
}

// Runs one item under its run lock; never throws.
ItemSummary runOne(const web::SiteConfig& config, const CollectOptions& o, const ItemRow& item,
                   ProgressBoard& board, bool labelled, CollectIo& io,
                   const std::function<void(const std::string&)>& complain,
                   const std::shared_ptr<page::RedisClient>& redis) {
  ItemSummary s;
  s.itemId = item.id;
  s.name = item.name;
  const CollectKind& kind = *item.kind;
  s.kind = kind.commandName;
  const std::string what = kind.commandName + " item " + std::to_string(item.id);
  RunLock fileLock;
  std::unique_ptr<RedisRunLock> redisLock;
  try {
    bool got = false;
    std::string holder;
    if (redis) {
      redisLock = std::make_unique<RedisRunLock>(redis, kind.commandName, item.id);
      got = redisLock->tryAcquire(kRedisLockTtl, "tolvamer collect, process " + std::to_string(::getpid()) + " on " +
                                                     hostName());
      if (got) redisLock->keepAlive(kRedisLockTtl);
      holder = redisLock->holderNote();
    } else {
      got = fileLock.tryAcquire(RunLock::pathFor(config.dataFolder, kind.commandName, item.id), "", kRunLockLease);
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
  req.page = item.page;
  req.itemId = item.id;
  int32_t channel = o.channel ? *o.channel : item.channel;
  req.channelId = channel > 0 ? channel : kind.defaultChannelID;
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

// The phases of `tolvamer collect`, in order. Each that returns an exit status returns it
// when the command ends there, having said why on standard error.

// The site folder brought up to date and its configuration read, with its fetch settings and
// work folder in force.
std::optional<int> openSite(const CollectOptions& o, CollectIo& io, web::SiteConfig& config) {
  std::ostream& err = *io.err;
  // A site folder of an older build gets what this one needs (tables, host pages) before it
  // is read; one of a newer build is refused.
  try {
    const SiteUpgrade upgrade = upgradeSiteFolder(o.folder);
    if (!upgrade.changes.empty() && !o.json && !o.quiet)
      *io.out << "tolvamer collect: brought " << o.folder << " up to date: " << describeUpgrade(upgrade, false);
  } catch (const web::ConfigError& e) {
    err << "tolvamer collect: " << e.what() << "\n";
    return kUsage;
  } catch (const std::exception& e) {
    err << "tolvamer collect: warning: the site folder could not be brought up to date: " << e.what() << "\n";
  }
  try {
    config = web::loadConfig(o.folder);
  } catch (const std::exception& e) {
    err << "tolvamer collect: " << e.what() << "\n";
    return kUsage;
  }
  http::setSettings(config.fetch);
  collect::setResumeWindowHours(config.resumeHours);
  toolkit::setWorkFolder(config.workFolder);
  return std::nullopt;
}

// The items the options name, each with the host page its kind runs through. --all without
// --kind takes the open items of every kind, so one scheduled command covers a site's
// articles, software and media alike; --kind narrows it to one. A kind this build or site
// cannot run ends the command when it was named; under --all its open items are told and
// the exit status says so (setupStatus), while the other kinds run. None open is said but
// is no failure.
std::optional<int> readItems(const web::SiteConfig& config, const CollectOptions& o, CollectIo& io,
                             std::vector<ItemRow>& items, int& setupStatus) {
  std::ostream& err = *io.err;
  const bool everyKind = o.all && !o.kindNamed;
  const std::vector<const CollectKind*> kinds = everyKind ? contentKinds() : std::vector<const CollectKind*>{o.kind};
  for (const CollectKind* kind : kinds) {
    std::string unavailable;
    const web::HostPage* page = nullptr;
    if (!isRegisteredProgID(kind->progId)) {
      unavailable = "the " + kind->commandName + " kind is not available in this build (" + kind->progId +
                    " is not provided yet)";
    } else if (page = hostPageOf(config, kind->progId); !page) {
      unavailable = config.folder + "/" + std::string(web::kConfigFileName) + " has no [[page]] with progid = \"" +
                    kind->progId + "\"; the " + kind->commandName + " items cannot be run";
    }
    if (!unavailable.empty() && !everyKind) {
      err << "tolvamer collect: " << unavailable << "\n";
      return kUsage;
    }
    std::vector<ItemRow> rows;
    try {
      rows = itemsToRun(config, o, *kind);
    } catch (const std::exception& e) {
      // A kind this site cannot run may lack its table too; that is told below if at all.
      if (unavailable.empty()) {
        err << "tolvamer collect: cannot read the " << kind->commandName << " items: " << e.what() << "\n";
        return kFailed;
      }
    }
    if (!unavailable.empty()) {
      // Open items that no run takes must not go unnoticed.
      if (!rows.empty()) {
        err << "tolvamer collect: " << unavailable << "; " << rows.size() << " open " << kind->commandName
            << (rows.size() == 1 ? " item is" : " items are") << " not run\n";
        setupStatus = kUsage;
      }
      continue;
    }
    for (ItemRow& r : rows) r.page = page;
    items.insert(items.end(), rows.begin(), rows.end());
  }
  if (o.item && items.empty()) {
    err << "tolvamer collect: there is no " << o.kind->commandName << " item " << *o.item << "\n";
    return kFailed;
  }
  if (items.empty() && !o.quiet) {
    std::ostream& out = *io.out;
    if (everyKind) {
      out << "no open items of any kind";
      if (o.channel) out << " in channel " << *o.channel;
      out << "\n";
    } else {
      out << "no open " << o.kind->commandName << " items in channel " << o.channel.value_or(o.kind->defaultChannelID)
          << "\n";
    }
  }
  return std::nullopt;
}

// With the stores in Redis the item locks and the run lists live there too, shared with the
// servers of the site on other machines; redis stays null otherwise.
std::optional<int> openRunStores(const web::SiteConfig& config, CollectIo& io,
                                 std::shared_ptr<page::RedisClient>& redis) {
  if (config.storeKind != "redis") return std::nullopt;
  try {
    redis = std::make_shared<page::RedisClient>(page::parseRedisUrl(config.storeUrl), config.storePrefix);
    redis->ping();
  } catch (const std::exception& e) {
    *io.err << "tolvamer collect: the run locks are kept in Redis, which cannot be used: " << e.what() << "\n";
    return kFailed;
  }
  collect::setRunListStore(std::make_shared<RedisRunListStore>(redis));
  return std::nullopt;
}

// Runs the items on `jobs` threads, each item on one thread of its own in its own page
// context; a worker takes the next item when its last one is done. An item not started
// because a stop was asked is summarized so.
std::vector<ItemSummary> runItems(const web::SiteConfig& config, const CollectOptions& o,
                                  const std::vector<ItemRow>& items, int jobs, CollectIo& io,
                                  const std::shared_ptr<page::RedisClient>& redis) {
  const bool silent = o.quiet || o.json;
  auto mode = silent ? ProgressBoard::Mode::Quiet : io.terminal ? ProgressBoard::Mode::Bar : ProgressBoard::Mode::Lines;
  ProgressBoard board(*io.out, mode, io.columns);
  std::mutex errMutex;
  auto complain = [&](const std::string& text) {
    std::lock_guard lock(errMutex);
    *io.err << "tolvamer collect: " << text << "\n" << std::flush;
  };
  std::vector<ItemSummary> summaries(items.size());
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t i = next++; i < items.size(); i = next++) {
      if (io.stopRequested && io.stopRequested()) {
        summaries[i].itemId = items[i].id;
        summaries[i].name = items[i].name;
        summaries[i].kind = items[i].kind->commandName;
        summaries[i].outcome = "not started";
        continue;
      }
      summaries[i] = runOne(config, o, items[i], board, jobs > 1, io, complain, redis);
    }
  };
  if (jobs == 1) {
    work();
  } else {
    std::vector<std::thread> workers;
    for (int j = 0; j < jobs; ++j) workers.emplace_back(work);
    for (auto& t : workers) t.join();
  }
  return summaries;
}

// The exit status of the runs (failed over busy over done, from the status the set-up left)
// and, unless quiet, their summary: JSON, or a table when there was more than one item or
// thread.
int reportRuns(const std::vector<ItemSummary>& summaries, const CollectOptions& o, int jobs, int setupStatus,
               CollectIo& io) {
  int status = setupStatus;
  for (const auto& s : summaries) {
    if (s.outcome == "failed" || s.outcome == "error") status = kFailed;
    if (s.outcome == "busy" && status == kDone) status = kBusy;
  }
  if (o.json) {
    *io.out << summaryJson(summaries, status) << std::flush;
  } else if (!o.quiet && (summaries.size() > 1 || jobs > 1)) {
    *io.out << "\n" << summaryTable(summaries) << std::flush;
  }
  return status;
}

}  // namespace

int runCollectWith(const CommandArgs& args, CollectIo& io) {
  CollectOptions o;
  try {
    o = parseCollectOptions(args);
  } catch (const std::invalid_argument& e) {
    *io.err << argumentFault("collect", e.what());
    return kUsage;
  }
  if (o.help) {
    *io.out << collectUsage();
    return kDone;
  }
  web::SiteConfig config;
  if (auto end = openSite(o, io, config)) return *end;
  if (o.history) return printHistory(config, o, io);
  if (o.forgetHistory) return forgetHistory(config, o, io);
  // Half-written files of a run that was killed would lie hidden in the program's folders
  // for good.
  for (const std::string& line : sweepStaleTempFiles(config)) *io.err << "tolvamer collect: " << line << "\n";
  std::vector<ItemRow> items;
  int setupStatus = kDone;
  if (auto end = readItems(config, o, io, items, setupStatus)) return *end;
  std::shared_ptr<page::RedisClient> redis;
  if (auto end = openRunStores(config, io, redis)) return *end;
  struct ForgetListStore {
    bool set;
    ~ForgetListStore() {
      if (set) collect::setRunListStore(nullptr);
    }
  } forgetListStore{redis != nullptr};

  const int jobs = std::clamp<int>(o.jobs, 1, static_cast<int>(std::max<size_t>(items.size(), 1)));
  return reportRuns(runItems(config, o, items, jobs, io, redis), o, jobs, setupStatus, io);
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
