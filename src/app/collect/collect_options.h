// The command line of `tolvamer collect`: what to run, for which kind and channel, and how
// much to say.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/commands.h"
#include "collect/common/content_kind.h"

namespace tv::app {

// A content kind as the collect command uses it: its `--kind` name (commandName), ProgID,
// item table and default channel.
using CollectKind = collect::ContentKind;

// The kind of a `--kind` name; nullptr for an unknown one.
const CollectKind* collectKindOf(std::string_view name);
// The kind whose collection class has this ProgID (letter case ignored); nullptr for none.
const CollectKind* collectKindOfProgID(std::string_view progid);

struct CollectOptions {
  std::string folder;               // the site folder
  const CollectKind* kind = nullptr;
  bool kindNamed = false;           // --kind was given (else --all runs and --history shows every kind)
  std::optional<int32_t> item;      // --item N
  bool all = false;                 // --all
  std::optional<int32_t> channel;   // --channel C
  std::string admin = "admin";      // --admin NAME: the name written into the rows
  int jobs = 1;                     // --jobs N: items run at once (with --all)
  bool json = false;                // --json: the run summary as JSON instead of progress
  bool history = false;             // --history: print the recent runs instead of running
  bool restart = false;             // --restart: start over instead of going on with an unfinished run
  bool forgetHistory = false;       // --forget-history: clear the item's link history instead of running
  bool quiet = false;
  bool help = false;
};

// Parses the arguments after "collect". Throws std::invalid_argument with a message for the
// user when they do not make one run.
CollectOptions parseCollectOptions(const CommandArgs& args);

// The --help text.
std::string collectUsage();

}  // namespace tv::app
