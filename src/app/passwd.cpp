// Placeholder until the passwd command is written.
#include <iostream>

#include "app/commands.h"

namespace tv::app {

int runPasswd(const CommandArgs&) {
  std::cerr << "tolvamer passwd: not available yet\n";
  return 2;
}

}  // namespace tv::app
