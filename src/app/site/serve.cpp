// tolvamer serve [DIR]: serves a site folder until SIGTERM or SIGINT, then lets running
// requests finish and stops (a second signal stops at once).
#include <signal.h>

#include <cstdlib>
#include <iostream>
#include <thread>

#include "app/collect/collect_guard.h"
#include "app/commands.h"
#include "app/site/site_folder.h"
#include "platform/web/accounts.h"
#include "platform/http/http.h"
#include "platform/web/config.h"
#include "platform/web/server.h"

namespace tv::app {

int runServe(const CommandArgs& args) {
  if (args.size() > 1) {
    std::cerr << "usage: tolvamer serve [DIR]\n";
    return 2;
  }
  std::string dir = siteFolderArg(args.empty() ? "" : args[0]);
  web::SiteConfig config;
  try {
    config = web::loadConfig(dir);
  } catch (const std::exception& e) {
    std::cerr << "tolvamer serve: " << e.what() << "\n";
    return 1;
  }
  http::setSettings(config.fetch);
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
  host.setPageGuard(collectPageGuard(config.dataFolder));  // browser runs respect `tolvamer collect`'s lock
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
  web::logLine(std::string("stopping (") + (sig == SIGINT ? "SIGINT" : "SIGTERM") +
               "), letting running pages finish; signal again to stop at once");
  // A collection run may stream for a long time; a second signal does not wait for it.
  std::thread([stopSignals] {
    int again = 0;
    sigwait(&stopSignals, &again);
    web::logLine("stopped at once");
    std::_Exit(1);
  }).detach();
  host.stop();
  web::logLine("stopped");
  return 0;
}

}  // namespace tv::app
