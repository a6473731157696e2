// tolvamer passwd [DIR] [NAME]: sets an administrator's password. The new password is read
// from standard input when it is not a terminal; otherwise one is generated and printed.
#include <unistd.h>

#include <iostream>
#include <string>

#include "app/command_line.h"
#include "app/commands.h"
#include "app/site/site_folder.h"
#include "platform/web/accounts.h"
#include "platform/web/config.h"

namespace tv::app {

namespace {

constexpr const char* kUsage =
    "usage: tolvamer passwd [DIR] [NAME]\n"
    "Sets the password of administrator NAME (default admin) of the site folder DIR (default\n"
    "./tolvamer-site), adding the administrator when there is none of that name. The password is\n"
    "read from standard input when it is not a terminal; otherwise one is generated and printed.\n"
    "  --help   show this text\n";

}  // namespace

// Returns 2 for a bad argument, name or password, 1 when the configuration or account file fails,
// and 0 otherwise.
int runPasswd(const CommandArgs& args) {
  CommandLine line;
  try {
    // No option takes a value, and up to two plain arguments, DIR and NAME, are allowed.
    line = parseCommandLine(args, {}, 2);
  } catch (const std::invalid_argument& e) {
    std::cerr << argumentFault("passwd", e.what());
    return 2;
  }
  if (line.help) {
    std::cout << kUsage;
    return 0;
  }
  std::string dir = siteFolderArg(line.plain.empty() ? "" : line.plain[0]);
  std::string name = line.plain.size() > 1 ? line.plain[1] : "admin";
  // The name is rejected before the site folder is read at all.
  if (!web::validAdminName(name)) {
    std::cerr << "tolvamer passwd: '" << name << "' is not a valid name (letters, digits, _ - . up to 32)\n";
    return 2;
  }
  try {
    web::SiteConfig config = web::loadConfig(dir);
    std::string password;
    bool generated = false;
    // Only the first line of piped input is used; a trailing CR is dropped, so "secret12\r\n"
    // gives "secret12".
    if (!::isatty(STDIN_FILENO)) {
      std::getline(std::cin, password);
      if (!password.empty() && password.back() == '\r') password.pop_back();
    }
    // A terminal, or piped input whose first line is empty, gets a generated password.
    if (password.empty()) {
      password = web::generatePassword();
      generated = true;
    } else if (password.size() < 8) {
      std::cerr << "tolvamer passwd: a password needs at least 8 characters\n";
      return 2;
    }
    // Load, change, save: setPassword replaces an existing administrator's password or adds a new
    // one.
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
