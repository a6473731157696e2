// The site folder the init, serve and passwd commands work on: where the shipped host site
// and SQL scripts are found, and how a new site folder is laid out.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/web/config.h"

namespace tv::app {

// The folder holding the shipped site/ and sql/: TOLVAMER_SHARE, else the share folder beside
// this program (<bin>/../share/tolvamer, as installed; the build tree links it to the sources).
std::string shareFolder();
// The folder a command works on: its first argument, or ./tolvamer-site.
std::string siteFolderArg(const std::string& given);

// The host pages of a new site: one per content kind, then the site's tool pages.
std::vector<web::DefaultHostPage> defaultHostPages();

// Where a new site keeps its databases. An empty string is a SQLite file in the data folder;
// otherwise the connection string of an existing, empty PostgreSQL database, which receives
// the schema (and, for the site database, the demo data) from sql/postgresql.
struct SiteDatabases {
  std::string collection;
  std::string site;
};

// Creates a complete site folder at dir: the configuration, the data folder (owner only),
// both databases with their schema and demo data, the host site, and an administrator
// `adminName` with password `password` (stored as a hash only). A non-empty `listen` (a
// checked "ADDR:PORT") is written as the address to serve on instead of the default. Refuses an existing,
// non-empty dir, and a database string that is not PostgreSQL. On failure the folder is
// left as it was and std::runtime_error says why; a PostgreSQL database whose scripts had
// already run keeps what they made.
void createSiteFolder(const std::string& dir, const std::string& adminName, const std::string& password,
                      const SiteDatabases& databases = {}, const std::string& listen = {});

// How long a temporary file may go unwritten before a start takes it for the leftover of a
// killed process: longer than any transfer or re-pack of another running process can take
// between two writes, so a live one is never taken.
inline constexpr int64_t kStaleTempSeconds = 6 * 60 * 60;

// Removes the stale temporary files (fs::removeStaleTempFiles) below every folder the program
// writes: the site root (downloads, pictures, packed archives), the data folder and the work
// folder. Nothing outside them is touched and no link is followed. One line per folder that
// had any, for the log.
std::vector<std::string> sweepStaleTempFiles(const web::SiteConfig& config, int64_t minAgeSeconds = kStaleTempSeconds);

}  // namespace tv::app
