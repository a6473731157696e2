// One headless run of one item: the list stage and every capture request, played through
// the in-memory host against the host page the site configuration names for the kind, with
// the pauses the pages ask for.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/collect/collect_progress.h"
#include "platform/web/config.h"

namespace tv::app {

struct ItemRunRequest {
  const web::SiteConfig* config = nullptr;  // the site: its root (MapPath) and host pages
  const web::HostPage* page = nullptr;      // the kind's host page: ProgID, properties, methods
  int32_t itemId = 0;
  int32_t channelId = 0;
  std::string admin;                        // Session("AdminName")
  bool restart = false;                     // start over even when the item's last run is unfinished
  std::function<bool()> stopRequested;      // asked before each capture: true stops the run
                                            // as the page's stop button does
};

struct ItemRunResult {
  bool ok = false;        // the chain ran to the closing refresh
  bool listFailed = false;  // the list stage refused or failed (message says why)
  std::string message;    // for the person: why it failed (or which lines failed)
  int32_t done = 0;       // capture requests answered
  int32_t total = 0;      // lines in the list file
  int64_t succeeded = 0;  // Session("SucceedCount") at the end (test mode counts here too)
  int64_t stored = 0;     // lines whose row was written
  int32_t failed = 0;     // lines that failed
  int32_t skipped = 0;    // lines the rules skipped (duplicates, test mode, empty lines)
  int32_t known = 0;      // of those, links the item's history knew: skipped without a request
  int32_t listPages = 0;    // list pages read
  int32_t notModified = 0;  // of them, answered "not modified" (304)
  bool nothingNew = false;  // no list page changed since the last finished run: no lines
  int32_t resumedFrom = 0;  // the line (1-based) an unfinished run went on from; 0: from the start
  int64_t bytes = 0;      // bytes the lines' file transfers reported
  std::vector<std::string> failures;  // the first failed lines' titles and messages
  bool stopped = false;   // ended by stopRequested
};

// Plays the run. sleepMs is called for every pause a page asks for before the next request.
// Never throws: a failure of the page or the class ends the run with ok false.
ItemRunResult runItem(const ItemRunRequest& request, ProgressReporter& progress,
                      const std::function<void(int)>& sleepMs);

// The file name a host page's links point at: its ScriptFileName property, else the last
// segment of its path.
std::string scriptFileNameOf(const web::HostPage& page);

}  // namespace tv::app
