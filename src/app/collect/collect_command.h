// The collect command callable in-process: its streams, whether stdout is a terminal and
// how it waits are given by the caller (runCollect passes the real ones).
#pragma once

#include <functional>
#include <ostream>

#include "app/commands.h"

namespace tv::app {

struct CollectIo {
  std::ostream* out = nullptr;        // progress and summaries
  std::ostream* err = nullptr;        // failures
  bool terminal = false;              // draw a progress bar instead of plain lines
  int columns = 80;                   // the terminal's width
  std::function<void(int)> sleepMs;   // waits between requests
  std::function<bool()> stopRequested;  // asked between captures: true stops every run
                                        // as its stop button would (Ctrl-C, a test)
};

// Exit status: 0 done; 1 a run failed; 2 bad arguments or configuration; 3 an item is
// being collected by another run.
int runCollectWith(const CommandArgs& args, CollectIo& io);

}  // namespace tv::app
