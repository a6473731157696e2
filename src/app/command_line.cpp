// Reading the arguments of the simple commands.
#include "app/command_line.h"

#include <algorithm>
#include <stdexcept>

namespace tv::app {

// Looks the option up under its full name with the dashes ("--site"), so a name given without them
// is never found and fallback comes back.
std::string CommandLine::value(std::string_view name, std::string fallback) const {
  auto it = values.find(std::string(name));
  return it == values.end() ? fallback : it->second;
}

CommandLine parseCommandLine(const CommandArgs& args, const std::vector<std::string_view>& valueOptions,
                             size_t maxPlain) {
  CommandLine line;
  // Asking for help anywhere gets it, whatever else the line holds.
  for (const std::string& a : args)
    if (a == "--help" || a == "-h") {
      line.help = true;
      return line;
    }
  // Plain arguments and options may come in any order; only their count and the known option names
  // are checked.
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // A lone "-" is a plain argument; everything else that starts with "-" must be known.
    if (a.size() < 2 || a[0] != '-') {
      // With maxPlain 1, "a b" keeps "a" and throws on "b"; with maxPlain 0, the first plain
      // argument throws.
      if (line.plain.size() >= maxPlain)
        throw std::invalid_argument(maxPlain == 0 ? "takes no arguments ('" + a + "')"
                                                  : "one argument too many ('" + a + "')");
      line.plain.push_back(a);
      continue;
    }
    // The name ends at the first '=', so "--site=a=b" gives name "--site" and value "a=b"; with no
    // '=', npos makes the whole argument the name.
    const size_t eq = a.find('=');
    const std::string name = a.substr(0, eq);
    if (std::find(valueOptions.begin(), valueOptions.end(), name) == valueOptions.end())
      throw std::invalid_argument("unknown option '" + name + "'");
    std::string value;
    if (eq != std::string::npos) {
      value = a.substr(eq + 1);
    } else if (i + 1 < args.size()) {
      // Takes the next argument as the value even when it starts with "-", and skips past it.
      value = args[++i];
    } else {
      throw std::invalid_argument(name + " needs a value");
    }
    // "--site=" counts as giving no value.
    if (value.empty()) throw std::invalid_argument(name + " needs a value");
    // emplace does not overwrite, so a second occurrence is detected and refused.
    if (!line.values.emplace(name, value).second) throw std::invalid_argument(name + " is given twice");
  }
  return line;
}

std::string argumentFault(std::string_view command, std::string_view fault) {
  // For command "invoke" and fault "x" this gives "tolvamer invoke: x\n(tolvamer invoke --help
  // says more)\n"; an empty command gives "tolvamer: x".
  const std::string name = "tolvamer" + (command.empty() ? std::string() : " " + std::string(command));
  return name + ": " + std::string(fault) + "\n(" + name + " --help says more)\n";
}

}  // namespace tv::app
