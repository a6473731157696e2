// Placeholder until the init command is written.
#include <iostream>

#include "app/commands.h"

namespace tv::app {

int runInit(const CommandArgs&) {
  std::cerr << "tolvamer init: not available yet\n";
  return 2;
}

}  // namespace tv::app
