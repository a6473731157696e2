// tolvamer init [DIR] [--collection-db=CONN] [--site-db=CONN]: creates a site folder with a
// new administrator password, printed once; the options put its databases on PostgreSQL.
#include <iostream>
#include <string_view>

#include "app/commands.h"
#include "app/site/demo_item.h"
#include "app/site/demo_soft_item.h"
#include "app/site/site_folder.h"
#include "platform/web/accounts.h"

namespace tv::app {

int runInit(const CommandArgs& args) {
  std::string given;
  bool haveDir = false, bad = false;
  SiteDatabases databases;
  for (const std::string& arg : args) {
    std::string_view a = arg;
    if (a.starts_with("--collection-db=")) {
      databases.collection = a.substr(16);
    } else if (a.starts_with("--site-db=")) {
      databases.site = a.substr(10);
    } else if (a.starts_with("-") || haveDir) {
      bad = true;
    } else {
      given = arg;
      haveDir = true;
    }
  }
  if (bad) {
    std::cerr << "usage: tolvamer init [DIR] [--collection-db=CONN] [--site-db=CONN]\n"
                 "  CONN: an existing, empty PostgreSQL database (\"postgresql://...\" or \"host=... dbname=...\");\n"
                 "        without it the database is a SQLite file in DIR/data\n";
    return 2;
  }
  std::string dir = siteFolderArg(given);
  std::string password = web::generatePassword();
  try {
    createSiteFolder(dir, "admin", password, databases);
  } catch (const std::exception& e) {
    std::cerr << "tolvamer init: " << e.what() << "\n";
    return 1;
  }
  std::cout << "Created the site folder " << dir << "\n"
            << "Administrator: admin\n"
            << "Password:      " << password << "\n"
            << "(shown only this once; only its hash is stored. Change it with: tolvamer passwd " << dir << ")\n";
  addDemoItemToSite(dir, std::cout, std::cerr);
  addDemoSoftItemToSite(dir, std::cout, std::cerr);
  std::cout << "Serve it with: tolvamer serve " << dir << "\n";
  return 0;
}

}  // namespace tv::app
