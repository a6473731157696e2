// tolvamer invoke: the JSON-lines automation bridge on standard input and output.
#include <iostream>

#include "app/command_line.h"
#include "app/commands.h"
#include "app/invoke/invoke_bridge.h"
#include "platform/web/config.h"

namespace tv::app {

namespace {

// Printed to standard output for --help; argument faults print only a short line instead.
constexpr const char* kUsage =
    "usage: tolvamer invoke [--site DIR]\n"
    "Reads one JSON request per line on standard input (create a class by \"progid\", call a\n"
    "\"member\" with \"args\") and writes one JSON answer per line on standard output.\n"
    "  --site DIR  a site folder (holds tolvamer.toml): the paths given to the classes map\n"
    "              into its served folder and no file operation leaves it; without it no\n"
    "              path maps, so the file classes refuse every path\n"
    "  --help      show this text\n";

}  // namespace

int runInvoke(const CommandArgs& args) {
  CommandLine line;
  try {
    // Only --site takes a value and maxPlain is 0, so any plain argument or other option is
    // refused with exit code 2.
    line = parseCommandLine(args, {"--site"}, 0);
  } catch (const std::invalid_argument& e) {
    std::cerr << argumentFault("invoke", e.what());
    return 2;
  }
  if (line.help) {
    std::cout << kUsage;
    return 0;
  }
  // Left empty without --site, which the bridge treats as no site, so no path maps.
  std::string siteRoot;
  if (line.has("--site")) {
    try {
      // The site folder's configuration gives the served folder; a folder it cannot read ends the
      // command with exit code 1 before any line is read.
      siteRoot = web::loadConfig(line.value("--site")).siteRoot;
    } catch (const std::exception& e) {
      std::cerr << "tolvamer invoke: " << e.what() << "\n";
      return 1;
    }
  }
  // Unties the C++ streams from C stdio for speed; the loop flushes each answer itself.
  std::ios::sync_with_stdio(false);
  return runInvokeLoop(std::cin, std::cout, siteRoot);
}

}  // namespace tv::app
