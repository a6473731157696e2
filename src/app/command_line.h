// The arguments of the init, serve, passwd and invoke commands: their options ("--name=value"
// or "--name value"), --help, and the plain arguments; anything unknown is refused.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "app/commands.h"

namespace tv::app {

struct CommandLine {
  bool help = false;                          // --help or -h was given
  std::vector<std::string> plain;             // the arguments that are not options, in order
  std::map<std::string, std::string> values;  // option name ("--listen") to its value

  // The value of an option, or fallback when it was not given.
  std::string value(std::string_view name, std::string fallback = {}) const;
  bool has(std::string_view name) const { return values.count(std::string(name)) > 0; }
};

// Reads args against the options that take a value and the most plain arguments allowed.
// A line holding --help or -h anywhere is only that (help set, nothing else read). Throws std::invalid_argument naming the fault: an unknown option, an option without its
// value, an option given twice, or one plain argument too many.
CommandLine parseCommandLine(const CommandArgs& args, const std::vector<std::string_view>& valueOptions,
                             size_t maxPlain);

// What a command writes to standard error when its arguments are refused: the fault on one
// line, then where the usage is; the whole usage would bury the one line that matters.
std::string argumentFault(std::string_view command, std::string_view fault);

}  // namespace tv::app
