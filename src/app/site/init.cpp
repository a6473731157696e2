// tolvamer init [DIR] [--listen ADDR:PORT] [--collection-db=CONN] [--site-db=CONN]: creates a
// site folder with a new administrator password, printed once; --listen sets where it will be
// served (and where its demo item collects from), the database options put it on PostgreSQL.
#include <iostream>
#include <stdexcept>

#include "app/command_line.h"
#include "app/commands.h"
#include "app/site/demo_item.h"
#include "app/site/demo_flash_item.h"
#include "app/site/demo_soft_item.h"
#include "app/site/site_folder.h"
#include "platform/web/accounts.h"
#include "platform/web/config.h"

namespace tv::app {

namespace {

// Printed only for --help, and only once the arguments have passed the checks below.
constexpr const char* kUsage =
    "usage: tolvamer init [DIR] [--listen ADDR:PORT] [--collection-db=CONN] [--site-db=CONN]\n"
    "Creates a new site folder (default ./tolvamer-site) with the demo item and an administrator\n"
    "'admin' whose password is printed once.\n"
    "  --listen ADDR:PORT  where `tolvamer serve` will serve the site (default 127.0.0.1:8080);\n"
    "                      the demo item collects from this address\n"
    "  --collection-db=CONN, --site-db=CONN\n"
    "                      an existing, empty PostgreSQL database (\"postgresql://...\" or\n"
    "                      \"host=... dbname=...\"); without it the database is a SQLite file in DIR/data\n"
    "  --help              show this text\n";

}  // namespace

// Returns 2 for a bad argument, 1 when the folder cannot be made, and 0 after --help or a
// successful init.
int runInit(const CommandArgs& args) {
  CommandLine line;
  std::string fault;
  try {
    // The three named options each take a value, and at most one plain argument, DIR, is allowed.
    line = parseCommandLine(args, {"--listen", "--collection-db", "--site-db"}, 1);
  } catch (const std::invalid_argument& e) {
    fault = e.what();
  }
  if (fault.empty() && line.has("--listen")) {
    // The address is tried on a throwaway configuration so that a bad --listen fails before
    // anything is created.
    web::SiteConfig probe;
    try {
      web::setListenAddress(probe, line.value("--listen"));
      // Port 0 would mean a port chosen at serve time, but the demo item's address has to name a
      // real one.
      if (probe.listenPort == 0) fault = "--listen needs a fixed port (the demo item names it), not 0";
    } catch (const std::invalid_argument& e) {
      fault = std::string("--listen ") + e.what();
    }
  }
  // Argument faults are reported before --help is honoured, so `init --help --listen x` still
  // exits with 2.
  if (!fault.empty()) {
    std::cerr << argumentFault("init", fault);
    return 2;
  }
  if (line.help) {
    std::cout << kUsage;
    return 0;
  }
  // An empty value keeps that database as a SQLite file in DIR/data.
  SiteDatabases databases{line.value("--collection-db"), line.value("--site-db")};
  std::string dir = siteFolderArg(line.plain.empty() ? "" : line.plain[0]);
  // The password is generated first so it can be stored by createSiteFolder and printed only after
  // that succeeds.
  std::string password = web::generatePassword();
  try {
    createSiteFolder(dir, "admin", password, databases, line.value("--listen"));
  } catch (const std::exception& e) {
    std::cerr << "tolvamer init: " << e.what() << "\n";
    return 1;
  }
  std::cout << "Created the site folder " << dir << "\n"
            << "Administrator: admin\n"
            << "Password:      " << password << "\n"
            << "(shown only this once; only its hash is stored. Change it with: tolvamer passwd " << dir << ")\n";
  // The demo items need the finished folder; their outcome is written to the streams and does not
  // change the exit code.
  addDemoItemToSite(dir, std::cout, std::cerr);
  addDemoSoftItemToSite(dir, std::cout, std::cerr);
  addDemoFlashItemToSite(dir, std::cout, std::cerr);
  std::cout << "Serve it with: tolvamer serve " << dir << "\n";
  return 0;
}

}  // namespace tv::app
