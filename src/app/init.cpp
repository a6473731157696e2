// tolvamer init [DIR]: creates a site folder with a new administrator password, printed once.
#include <iostream>

#include "app/commands.h"
#include "app/demo_item.h"
#include "app/site_folder.h"
#include "platform/web/accounts.h"

namespace tv::app {

int runInit(const CommandArgs& args) {
  // Only DIR is allowed; any more arguments print the usage and give exit code 2.
  if (args.size() > 1) {
    std::cerr << "usage: tolvamer init [DIR]\n";
    return 2;
  }
  std::string dir = siteFolderArg(args.empty() ? "" : args[0]);
  // The password exists only here in clear, so it is printed below and nowhere else.
  std::string password = web::generatePassword();
  try {
    createSiteFolder(dir, "admin", password);
  } catch (const std::exception& e) {
    // On failure the password is never shown and the exit code is 1.
    std::cerr << "tolvamer init: " << e.what() << "\n";
    return 1;
  }
  std::cout << "Created the site folder " << dir << "\n"
            << "Administrator: admin\n"
            << "Password:      " << password << "\n"
            << "(shown only this once; only its hash is stored. Change it with: tolvamer passwd " << dir << ")\n";
  // The demo item is added after the credentials are printed; its outcome does not change the exit
  // code 0.
  addDemoItemToSite(dir, std::cout, std::cerr);
  std::cout << "Serve it with: tolvamer serve " << dir << "\n";
  return 0;
}

}  // namespace tv::app
