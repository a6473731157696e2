// tolvamer serve [DIR] [--listen ADDR:PORT]: serves a site folder until SIGTERM or SIGINT,
// then lets running requests finish and deliver their answers within the grace period and
// stops (a second signal stops at once).
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <thread>

#include "app/collect/collect_guard.h"
#include "app/collect/redis_run_lock.h"
#include "app/command_line.h"
#include "app/commands.h"
#include "app/kinds.h"
#include "app/site/site_folder.h"
#include "app/site/stored_folders.h"
#include "app/site/site_upgrade.h"
#include "collect/common/admin_dispatch.h"
#include "collect/common/run_list_store.h"
#include "collect/common/run_resume.h"
#include "platform/fs/fs.h"
#include "platform/web/accounts.h"
#include "platform/http/http.h"
#include "platform/web/config.h"
#include "platform/web/server.h"
#include "toolkit/sitepath.h"

namespace tv::app {

namespace {

constexpr const char* kUsage =
    "usage: tolvamer serve [DIR] [--listen ADDR:PORT]\n"
    "Serves a site folder (default ./tolvamer-site) until Ctrl-C or SIGTERM; running pages finish first.\n"
    "  --listen ADDR:PORT  serve here instead of the listen address of DIR/tolvamer.toml (a bare PORT\n"
    "                      means 127.0.0.1:PORT); items that collect from the site's own address,\n"
    "                      such as the demo item, keep the address they were given\n"
    "  --help              show this text\n";

}  // namespace

int runServe(const CommandArgs& args) {
  CommandLine line;
  try {
    line = parseCommandLine(args, {"--listen"}, 1);
  } catch (const std::invalid_argument& e) {
    std::cerr << argumentFault("serve", e.what());
    return 2;
  }
  if (line.help) {
    std::cout << kUsage;
    return 0;
  }
  std::string dir = siteFolderArg(line.plain.empty() ? "" : line.plain[0]);
  // A site folder of an older build gets what this one needs (tables, host pages) before it
  // is read; one of a newer build is refused.
  try {
    const SiteUpgrade upgrade = upgradeSiteFolder(dir);
    for (const std::string& c : upgrade.changes) web::logLine("upgrade: " + c);
    for (const std::string& n : upgrade.notes) web::logLine("upgrade note: " + n);
  } catch (const web::ConfigError& e) {
    std::cerr << "tolvamer serve: " << e.what() << "\n";
    return 1;
  } catch (const std::exception& e) {
    web::logLine(std::string("warning: the site folder could not be brought up to date: ") + e.what());
  }
  web::SiteConfig config;
  try {
    config = web::loadConfig(dir);
  } catch (const std::exception& e) {
    std::cerr << "tolvamer serve: " << e.what() << "\n";
    return 1;
  }
  if (line.has("--listen")) {
    try {
      web::setListenAddress(config, line.value("--listen"));
    } catch (const std::invalid_argument& e) {
      std::cerr << argumentFault("serve", std::string("--listen ") + e.what());
      return 2;
    }
  }
  http::setSettings(config.fetch);
  collect::setResumeWindowHours(config.resumeHours);
  toolkit::setWorkFolder(config.workFolder);
  // Half-written files of a process that was killed would lie hidden in the program's folders
  // for good.
  for (const std::string& line : sweepStaleTempFiles(config)) web::logLine(line);
  // What the runs copied from remote sites is served so that it cannot act as the site's
  // own pages.
  config.untrustedFolders = storedFolders(config, contentKinds());
  // Which host-page requests only show a page is the admin dispatcher's to say.
  config.pageViewActions = collect::pageViewActions();
  try {
    if (web::AccountFile::load(config.passwordFile).empty())
      web::logLine("warning: no administrator can sign in yet; add one with: tolvamer passwd " + dir);
  } catch (const std::exception& e) {
    std::cerr << "tolvamer serve: " << e.what() << "\n";
    return 1;
  }

  // Block the stop signals before any worker thread starts, so they all inherit the mask
  // and only sigwait below receives them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  signal(SIGPIPE, SIG_IGN);  // a browser that went away must not stop the server

  web::WebHost host(config);
  // Browser runs respect `tolvamer collect`'s lock: in the data folder, or with the stores in
  // Redis there, with the runs' lists, for servers that share no data or admin folder.
  if (config.storeKind == "redis") {
    try {
      auto redis = std::make_shared<page::RedisClient>(page::parseRedisUrl(config.storeUrl), config.storePrefix);
      host.setPageGuard(collectPageGuard(redis));
      collect::setRunListStore(std::make_shared<RedisRunListStore>(redis));
    } catch (const std::exception& e) {
      std::cerr << "tolvamer serve: " << e.what() << "\n";
      return 1;
    }
  } else {
    host.setPageGuard(collectPageGuard(config.dataFolder));
  }
  try {
    host.start();
  } catch (const std::exception& e) {
    std::cerr << "tolvamer serve: " << e.what() << "\n";
    return 1;
  }
  std::cout << "Serving " << config.folder << " at " << host.url() << "\n" << std::flush;
  web::logLine("listening on " + host.url());

  int sig = 0;
  sigwait(&stopSignals, &sig);
  // Downloads of running pages end now, so those pages can finish within the grace period.
  http::stopTransfers();
  const int graceSeconds = config.stopGraceMs / 1000;
  web::logLine(std::string("stopping (") + (sig == SIGINT ? "SIGINT" : "SIGTERM") +
               "), letting running pages finish for up to " + std::to_string(graceSeconds) +
               " s; signal again to stop at once");
  // A collection run may stream for a long time; a second signal does not wait for it.
  std::thread([stopSignals] {
    int again = 0;
    sigwait(&stopSignals, &again);
    web::logLine("stopped at once");
    std::_Exit(1);
  }).detach();
  // Past the grace period a page that still runs (its answer is cut off by then) gets a
  // little longer to notice; the process does not wait for it beyond that.
  std::thread([graceSeconds] {
    std::this_thread::sleep_for(std::chrono::seconds(graceSeconds + 10));
    web::logLine("pages still running after the grace period; stopped at once");
    std::_Exit(1);
  }).detach();
  host.stop();
  web::logLine("stopped");
  return 0;
}

}  // namespace tv::app
