// The tolvamer executable: one command per subcommand.
#include <cstring>
#include <iostream>
#include <string>

#include "app/classes.h"
#include "toolkit/vbprocess.h"

int main(int argc, char** argv) {
  tv::app::registerAllClasses();
  std::string cmd = argc > 1 ? argv[1] : "--help";
  if (cmd == "--version" || cmd == "version") {
    std::cout << "tolvamer " << tv::toolkit::kVersion << "\n";
    return 0;
  }
  std::cerr << "usage: tolvamer --version\n";
  return cmd == "--help" ? 0 : 2;
}
