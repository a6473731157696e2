// The command line of `tolvamer collect`: what to run, for which kind and channel, and how
// much to say.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/commands.h"

namespace tv::app {

// One content kind as the collect command knows it.
struct CollectKind {
  std::string_view name;       // "news", "soft", "flash"
  std::string_view progid;     // "Tolvamer.NewsCollection"
  std::string_view itemTable;  // "QX_NewsItem"
  int32_t defaultChannel;      // the channel the kind's pages use when none is named
};

// The kind of a name; nullptr for an unknown one.
const CollectKind* collectKindOf(std::string_view name);
// The kind whose collection class has this ProgID (letter case ignored); nullptr for none.
const CollectKind* collectKindOfProgID(std::string_view progid);

struct CollectOptions {
  std::string folder;               // the site folder
  const CollectKind* kind = nullptr;
  std::optional<int32_t> item;      // --item N
  bool all = false;                 // --all
  std::optional<int32_t> channel;   // --channel C
  std::string admin = "admin";      // --admin NAME: the name written into the rows
  bool quiet = false;
  bool help = false;
};

// Parses the arguments after "collect". Throws std::invalid_argument with a message for the
// user when they do not make one run.
CollectOptions parseCollectOptions(const CommandArgs& args);

// The --help text.
std::string collectUsage();

}  // namespace tv::app
