// tolvamer passwd [DIR] [NAME]: sets an administrator's password. The new password is read
// from standard input when it is not a terminal; otherwise one is generated and printed.
#include <unistd.h>

#include <iostream>
#include <string>

#include "app/commands.h"
#include "app/site/site_folder.h"
#include "platform/web/accounts.h"
#include "platform/web/config.h"

namespace tv::app {

int runPasswd(const CommandArgs& args) {
  if (args.size() > 2) {
    std::cerr << "usage: tolvamer passwd [DIR] [NAME]   (the password is read from standard input, or generated)\n";
    return 2;
  }
  std::string dir = siteFolderArg(args.empty() ? "" : args[0]);
  std::string name = args.size() > 1 ? args[1] : "admin";
  if (!web::validAdminName(name)) {
    std::cerr << "tolvamer passwd: '" << name << "' is not a valid name (letters, digits, _ - . up to 32)\n";
    return 2;
  }
  try {
    web::SiteConfig config = web::loadConfig(dir);
    std::string password;
    bool generated = false;
    if (!::isatty(STDIN_FILENO)) {
      std::getline(std::cin, password);
      if (!password.empty() && password.back() == '\r') password.pop_back();
    }
    if (password.empty()) {
      password = web::generatePassword();
      generated = true;
    } else if (password.size() < 8) {
      std::cerr << "tolvamer passwd: a password needs at least 8 characters\n";
      return 2;
    }
    web::AccountFile accounts = web::AccountFile::load(config.passwordFile);
    bool existed = accounts.has(name);
    accounts.setPassword(name, password);
    accounts.save(config.passwordFile);
    std::cout << (existed ? "Changed the password of " : "Added the administrator ") << name << ".\n";
    if (generated) std::cout << "Password: " << password << "\n(shown only this once)\n";
    if (existed) std::cout << "Sessions signed in with the old password have ended.\n";
  } catch (const std::exception& e) {
    std::cerr << "tolvamer passwd: " << e.what() << "\n";
    return 1;
  }
  return 0;
}

}  // namespace tv::app
