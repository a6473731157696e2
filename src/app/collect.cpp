// Placeholder until the collect command is written.
#include <iostream>

#include "app/commands.h"

namespace tv::app {

int runCollect(const CommandArgs&) {
  std::cerr << "tolvamer collect: not available yet\n";
  return 2;
}

}  // namespace tv::app
