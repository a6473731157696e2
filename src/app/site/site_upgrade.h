// Bringing a site folder made by an older build up to this build's format: the tables,
// columns and indexes of its databases, the host pages and their properties in
// tolvamer.toml, the shipped files it lacks, and the format number that records it.
#pragma once

#include <string>
#include <vector>

namespace tv::app {

// What an upgrade changed, or with dryRun would change.
struct SiteUpgrade {
  int formatBefore = 1;              // the folder's format when it was read
  int formatAfter = 1;               // its format afterwards (unchanged by a dry run)
  std::vector<std::string> changes;  // one line per change, in the order made
  std::vector<std::string> notes;    // what was left to the administrator, and why
};

// Brings the site folder at dir up to this build's format; safe to repeat. A value the
// administrator set is never changed: only what is missing is added, and a page or a page
// property of an earlier format that the folder no longer has is not put back. With dryRun
// nothing is written. Throws web::ConfigError for a folder of a newer format or a
// configuration that cannot be read, std::runtime_error naming what could not be done
// (then the format stays as it was, so the next start tries again).
SiteUpgrade upgradeSiteFolder(const std::string& dir, bool dryRun = false);

// The text `tolvamer upgrade` prints for an upgrade: one line per change and note.
std::string describeUpgrade(const SiteUpgrade& upgrade, bool dryRun);

}  // namespace tv::app
