// tolvamer collect [DIR] --item N | --all: runs collection items headless, through the same
// host page, list stage and capture requests a browser drives.
#include <sys/ioctl.h>
#include <unistd.h>

#include <iostream>
#include <stdexcept>
#include <vector>

#include "app/collect/collect_command.h"
#include "app/collect/collect_lock.h"
#include "app/collect/collect_options.h"
#include "app/collect/collect_run.h"
#include "platform/automation/convert.h"
#include "platform/automation/registry.h"
#include "platform/db/db.h"
#include "platform/fs/process.h"
#include "platform/http/http.h"
#include "platform/text/strings.h"
#include "platform/web/config.h"

namespace tv::app {

namespace {

enum Exit { kDone = 0, kFailed = 1, kUsage = 2, kBusy = 3 };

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

  web::SiteConfig config;
  try {
    config = web::loadConfig(o.folder);
  } catch (const std::exception& e) {
    err << "tolvamer collect: " << e.what() << "\n";
    return kUsage;
  }
  http::setSettings(config.fetch);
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

  auto mode = o.quiet ? ProgressReporter::Mode::Quiet
                      : io.terminal ? ProgressReporter::Mode::Bar : ProgressReporter::Mode::Lines;
  ProgressReporter progress(out, mode, io.columns);
  int status = kDone;
  for (const auto& item : items) {
    RunLock lock;
    try {
      if (!lock.tryAcquire(RunLock::pathFor(config.dataFolder, o.kind->commandName, item.id))) {
        err << "tolvamer collect: " << o.kind->commandName << " item " << item.id << " is being collected by another run";
        if (lock.holderPid() > 0) err << " (process " << lock.holderPid() << ")";
        err << "; not started\n";
        if (status == kDone) status = kBusy;
        continue;
      }
    } catch (const std::exception& e) {
      err << "tolvamer collect: " << e.what() << "\n";
      status = kFailed;
      continue;
    }
    ItemRunRequest req;
    req.config = &config;
    req.page = page;
    req.itemId = item.id;
    int32_t channel = o.channel ? *o.channel : item.channel;
    req.channelId = channel > 0 ? channel : o.kind->defaultChannelID;
    req.admin = o.admin;
    progress.startItem(item.id, item.name);
    ItemRunResult r = runItem(req, progress, io.sleepMs);
    if (r.listFailed) {
      err << "tolvamer collect: " << o.kind->commandName << " item " << item.id << ": the list stage failed: " << r.message
          << "\n";
      status = kFailed;
      continue;
    }
    progress.finishItem(r.done, r.total, r.succeeded, r.ok);
    if (!r.ok) {
      err << "tolvamer collect: " << o.kind->commandName << " item " << item.id << ": " << r.message << "\n";
      status = kFailed;
    }
  }
  return status;
}

int runCollect(const CommandArgs& args) {
  CollectIo io;
  io.out = &std::cout;
  io.err = &std::cerr;
  io.terminal = ::isatty(STDOUT_FILENO) == 1;
  winsize ws{};
  if (io.terminal && ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) io.columns = ws.ws_col;
  io.sleepMs = [](int ms) { fs::sleepMs(ms); };
  return runCollectWith(args, io);
}

}  // namespace tv::app
