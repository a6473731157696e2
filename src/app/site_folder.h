// The site folder the init, serve and passwd commands work on: where the shipped host site
// and SQL scripts are found, and how a new site folder is laid out.
#pragma once

#include <string>

namespace tv::app {

// The folder holding the shipped site/ and sql/ (TOLVAMER_SHARE, else the source tree).
std::string shareFolder();
// The folder a command works on: its first argument, or ./tolvamer-site.
std::string siteFolderArg(const std::string& given);

// Creates a complete site folder at dir: the configuration, the data folder (owner only),
// both SQLite databases with their schema and demo data, the host site, and an administrator
// `adminName` with password `password` (stored as a hash only). Refuses an existing,
// non-empty dir. On failure nothing is left behind and std::runtime_error says why.
void createSiteFolder(const std::string& dir, const std::string& adminName, const std::string& password);

}  // namespace tv::app
