// tolvamer invoke: the JSON-lines automation bridge on standard input and output.
#include <iostream>

#include "app/command_line.h"
#include "app/commands.h"
#include "app/invoke/invoke_bridge.h"

namespace tv::app {

namespace {

constexpr const char* kUsage =
    "usage: tolvamer invoke\n"
    "Reads one JSON request per line on standard input (create a class by \"progid\", call a\n"
    "\"member\" with \"args\") and writes one JSON answer per line on standard output.\n"
    "  --help   show this text\n";

}  // namespace

int runInvoke(const CommandArgs& args) {
  CommandLine line;
  try {
    line = parseCommandLine(args, {}, 0);
  } catch (const std::invalid_argument& e) {
    std::cerr << "tolvamer invoke: " << e.what() << "\n" << kUsage;
    return 2;
  }
  if (line.help) {
    std::cout << kUsage;
    return 0;
  }
  std::ios::sync_with_stdio(false);
  return runInvokeLoop(std::cin, std::cout);
}

}  // namespace tv::app
