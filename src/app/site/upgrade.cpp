// tolvamer upgrade [DIR] [--dry-run]: brings a site folder made by an older build up to this
// one, or shows what that would change.
#include <algorithm>
#include <iostream>
#include <stdexcept>

#include "app/command_line.h"
#include "app/commands.h"
#include "app/site/site_folder.h"
#include "app/site/site_upgrade.h"

namespace tv::app {

namespace {

constexpr const char* kUsage =
    "usage: tolvamer upgrade [DIR] [--dry-run]\n"
    "Brings a site folder made by an older build (default ./tolvamer-site) up to this one: the\n"
    "tables, columns and indexes its databases lack, the host pages and page properties a new\n"
    "tolvamer.toml has, the shipped files it lacks or has as an earlier build shipped them,\n"
    "and the folder's format number. Only what is missing or untouched is changed; nothing the\n"
    "administrator set. `tolvamer serve` and `tolvamer collect` do the same when they start.\n"
    "  --dry-run  show what would change, and change nothing\n"
    "  --help     show this text\n";

}  // namespace

// The --dry-run flag is taken out first, wherever it stands, and the remaining arguments go to
// parseCommandLine, which accepts at most the one folder name. The exit code is 2 for a bad
// argument, 1 when the upgrade throws and 0 otherwise.
int runUpgrade(const CommandArgs& args) {
  CommandArgs rest;
  bool dryRun = false;
  for (const std::string& a : args) {
    if (a == "--dry-run") {
      dryRun = true;
    } else {
      rest.push_back(a);
    }
  }
  CommandLine line;
  try {
    line = parseCommandLine(rest, {}, 1);
  } catch (const std::invalid_argument& e) {
    std::cerr << argumentFault("upgrade", e.what());
    return 2;
  }
  if (line.help) {
    std::cout << kUsage;
    return 0;
  }
  // With no DIR given, siteFolderArg picks "tolvamer-site", relative to the working directory.
  const std::string dir = siteFolderArg(line.plain.empty() ? "" : line.plain[0]);
  try {
    // With dryRun the upgrade writes nothing, and describeUpgrade is told so that its text can say
    // so.
    const SiteUpgrade upgrade = upgradeSiteFolder(dir, dryRun);
    std::cout << dir << ": " << describeUpgrade(upgrade, dryRun);
  } catch (const std::exception& e) {
    std::cerr << "tolvamer upgrade: " << e.what() << "\n";
    return 1;
  }
  return 0;
}

}  // namespace tv::app
