// Placeholder until the serve command is written.
#include <iostream>

#include "app/commands.h"

namespace tv::app {

int runServe(const CommandArgs&) {
  std::cerr << "tolvamer serve: not available yet\n";
  return 2;
}

}  // namespace tv::app
