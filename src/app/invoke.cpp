// Placeholder until the invoke command is written.
#include <iostream>

#include "app/commands.h"

namespace tv::app {

int runInvoke(const CommandArgs&) {
  std::cerr << "tolvamer invoke: not available yet\n";
  return 2;
}

}  // namespace tv::app
