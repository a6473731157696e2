// The site folder the init, serve and passwd commands work on.
#include "app/site_folder.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/db/db.h"
#include "platform/web/accounts.h"
#include "platform/web/config.h"

#ifndef TV_SHARE_DIR
// A build that does not define TV_SHARE_DIR looks for the shipped site/ and sql/ in the working
// directory, unless TOLVAMER_SHARE is set.
#define TV_SHARE_DIR "."
#endif

namespace tv::app {

namespace fs = std::filesystem;

namespace {

// Reads the whole file as raw bytes; a file that cannot be opened throws runtime_error naming the
// path.
std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + p.string());
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void writeFile(const fs::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  // The stream is checked after close, so a failure while flushing the last bytes is reported as
  // well.
  if (!out) throw std::runtime_error("cannot write " + p.string());
}

// Runs the scripts in the given order on one connection. A DbError is rethrown with the script's
// path in front, so the message says which script failed.
void createDatabase(const fs::path& file, const std::vector<fs::path>& scripts) {
  db::Connection c;
  c.Open("sqlite:" + file.string(), true);
  for (const auto& s : scripts) {
    try {
      db::runScript(c, readFile(s));
    } catch (const db::DbError& e) {
      throw std::runtime_error(s.string() + ": " + e.what());
    }
  }
  c.Close();
}

}  // namespace

std::string shareFolder() {
  // An empty TOLVAMER_SHARE counts as unset.
  if (const char* env = std::getenv("TOLVAMER_SHARE"); env && *env) return env;
  return TV_SHARE_DIR;
}

std::string siteFolderArg(const std::string& given) { return given.empty() ? "tolvamer-site" : given; }

void createSiteFolder(const std::string& dirArg, const std::string& adminName, const std::string& password) {
  fs::path dir = fs::absolute(dirArg).lexically_normal();
  fs::path share = fs::absolute(shareFolder());
  if (!fs::is_directory(share / "site") || !fs::is_directory(share / "sql/sqlite"))
    throw std::runtime_error("the shipped site is not at " + share.string() +
                             " (set TOLVAMER_SHARE to the folder holding site/ and sql/)");
  std::error_code ec;
  // An existing but empty directory is accepted. The error_code overloads do not throw, and a
  // failed check counts as "not an empty directory", so the folder is refused.
  if (fs::exists(dir, ec) && !(fs::is_directory(dir, ec) && fs::is_empty(dir, ec)))
    throw std::runtime_error(dir.string() + " already exists; choose a new folder (an existing site is never overwritten)");

  // Decides the cleanup below: a folder made here is removed whole, while a folder that already
  // existed (and was empty) is only emptied again.
  bool created = !fs::exists(dir, ec);
  try {
    fs::create_directories(dir / "data");
    ::chmod((dir / "data").c_str(), 0700);  // databases and password hashes: owner only
    fs::copy(share / "site", dir / "site", fs::copy_options::recursive);
    writeFile(dir / web::kConfigFileName, web::defaultConfigText());
    ::chmod((dir / web::kConfigFileName).c_str(), 0600);

    const fs::path sql = share / "sql/sqlite";
    createDatabase(dir / "data/collection.db", {sql / "collection.sql"});
    createDatabase(dir / "data/site.db", {sql / "site.sql", sql / "demo.sql"});

    // The configuration is loaded from the file just written, so the password file goes to the
    // path serve will read it from.
    web::SiteConfig config = web::loadConfig(dir.string());  // what serve will read
    web::AccountFile accounts;
    accounts.setPassword(adminName, password);
    accounts.save(config.passwordFile);
  } catch (...) {
    // Leave nothing half-made behind.
    if (created) {
      fs::remove_all(dir, ec);
    } else {
      // Errors are ignored during cleanup, so the original exception is the one rethrown.
      for (const auto& e : fs::directory_iterator(dir, ec)) fs::remove_all(e.path(), ec);
    }
    throw;
  }
}

}  // namespace tv::app
