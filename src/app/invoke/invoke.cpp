// tolvamer invoke: the JSON-lines automation bridge on standard input and output.
#include <iostream>

#include "app/commands.h"
#include "app/invoke/invoke_bridge.h"

namespace tv::app {

int runInvoke(const CommandArgs& args) {
  if (!args.empty()) {
    std::cerr << "usage: tolvamer invoke   (requests as JSON lines on standard input)\n";
    return 2;
  }
  std::ios::sync_with_stdio(false);
  return runInvokeLoop(std::cin, std::cout);
}

}  // namespace tv::app
