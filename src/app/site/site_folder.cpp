// The site folder the init, serve and passwd commands work on.
#include "app/site/site_folder.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "app/kinds.h"
#include "platform/db/db.h"
#include "platform/fs/fs.h"
#include "platform/web/accounts.h"
#include "platform/web/config.h"

// Where the share folder lies from the executable's folder ("../share/tolvamer" by default).
// The build tree holds links at the same place, so a built and an installed copy both work.
#ifndef TV_SHARE_FROM_BIN
#define TV_SHARE_FROM_BIN "../share/tolvamer"
#endif

namespace tv::app {

namespace fs = std::filesystem;

namespace {

// The collection database's runs' records, made apart from its tables so older sites get them too.
constexpr const char* kRunHistoryScript = "run_history.sql";
// The site database's link history of the items, likewise.
constexpr const char* kLinkHistoryScript = "link_history.sql";

}  // namespace

// Gives one host page per content kind, followed by three fixed admin pages. String properties are
// wrapped in quotes, and SqlDataBase stays a bare 0. The ${collection} and ${site} placeholders
// stand for the two configured databases.
std::vector<web::DefaultHostPage> defaultHostPages() {
  std::vector<web::DefaultHostPage> pages;
  auto quoted = [](const std::string& v) { return "\"" + v + "\""; };
  for (const collect::ContentKind* k : contentKinds()) {
    pages.push_back({k->hostPagePath, k->progId, k->hostPageTitle, {k->readConfigMember, "ShowCollection"},
                     {{"ConnString", quoted("${collection}")}, {"DBConnstr", quoted("${site}")}, {"SqlDataBase", "0"},
                      {"ScriptFileName", quoted(k->scriptFileName)}}});
    // Kind-specific properties come after the four common ones.
    for (const auto& property : k->hostPageProperties) pages.back().properties.push_back(property);
  }
  pages.push_back({"/admin/Admin_UploadClean.asp", "Tolvamer.UploadCleanPage", "清理无用上传文件", {"ShowPage"},
                   {{"DBConnstr", quoted("${site}")}, {"SqlDataBase", "0"}}});
  // Its ScriptFileName matches the page name, so the page's forms post back to itself.
  pages.push_back({"/admin/admin_Servered.asp", "Tolvamer.DownServerPage", "下载服务器管理", {"ShowPage"},
                   {{"DBConnstr", quoted("${site}")}, {"ScriptFileName", quoted("admin_Servered.asp")}}});
  pages.push_back({"/admin/Admin_CollectRuns.asp", "Tolvamer.CollectRunsPage", "采集运行记录", {"ShowPage"},
                   {{"ConnString", quoted("${collection}")}, {"ScriptFileName", quoted("Admin_CollectRuns.asp")}}});
  return pages;
}

namespace {

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  // A file that cannot be opened throws and names its path.
  if (!in) throw std::runtime_error("cannot read " + p.string());
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void writeFile(const fs::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << text;
  // Closing before the check makes a failure to flush the last bytes count as a write error.
  out.close();
  if (!out) throw std::runtime_error("cannot write " + p.string());
}

// Runs the scripts in the given order on one connection, so later scripts can rely on tables made
// by earlier ones. A DbError is rethrown with the failing script's path in front of it.
void createDatabase(const std::string& connectionString, const std::vector<fs::path>& scripts) {
  db::Connection c;
  c.Open(connectionString, true);
  for (const auto& s : scripts) {
    try {
      db::runScript(c, readFile(s));
    } catch (const db::DbError& e) {
      throw std::runtime_error(s.string() + ": " + e.what());
    }
  }
  c.Close();
}

// A TOML basic string holding text.
std::string tomlString(const std::string& text) {
  // Only quote and backslash are escaped, so host=a dbname="b" becomes "host=a dbname=\"b\"".
  std::string out = "\"";
  for (char ch : text) {
    if (ch == '"' || ch == '\\') out += '\\';
    out += ch;
  }
  return out + "\"";
}

// Replaces the line `line` of the default configuration text by `by`.
void replaceLine(std::string& config, const std::string& line, const std::string& by) {
  // Only the first match is replaced. A missing line means the default text and this code
  // disagree, which is why a logic_error is thrown.
  size_t at = config.find(line);
  if (at == std::string::npos) throw std::logic_error("the default configuration has no line " + line);
  config.replace(at, line.size(), by);
}

// The configuration line `key = "sqlite:data/<file>"` of the default text, pointed at target.
void pointDatabaseAt(std::string& config, const std::string& key, const std::string& file, const std::string& target) {
  replaceLine(config, key + " = \"sqlite:data/" + file + "\"", key + " = " + tomlString(target));
}

// Refuses a database string that is not PostgreSQL, and one that cannot be opened, before
// anything is made.
void checkPostgreSQL(const std::string& which, const std::string& connectionString) {
  // Empty means the default SQLite database, so there is nothing to check.
  if (connectionString.empty()) return;
  bool postgres = false;
  try {
    // A string engineOf cannot parse is treated the same as a non-PostgreSQL one.
    postgres = db::engineOf(connectionString) == db::Engine::PostgreSQL;
  } catch (const db::DbError&) {
  }
  if (!postgres)
    throw std::runtime_error("the " + which + " database must be a PostgreSQL one (\"postgresql://...\" or " +
                             "\"host=... dbname=...\"); SQLite databases are made in the data folder");
  try {
    // Opening and closing one connection proves the database can be reached before any folder
    // exists.
    db::connect(connectionString)->Close();
  } catch (const db::DbError& e) {
    throw std::runtime_error("cannot open the " + which + " database: " + e.what());
  }
}

}  // namespace

std::string shareFolder() {
  // A non-empty TOLVAMER_SHARE wins. Otherwise the path is taken from the executable, so
  // /usr/local/bin/tolvamer gives /usr/local/share/tolvamer.
  if (const char* env = std::getenv("TOLVAMER_SHARE"); env && *env) return env;
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) throw std::runtime_error("cannot find this program's own folder (" + ec.message() + "); set TOLVAMER_SHARE");
  return (exe.parent_path() / TV_SHARE_FROM_BIN).lexically_normal().string();
}

std::vector<std::string> sweepStaleTempFiles(const web::SiteConfig& config, int64_t minAgeSeconds) {
  std::vector<std::string> lines;
  // Each of the three folders is swept, and a line is kept only when something was removed.
  for (const std::string& folder : {config.siteRoot, config.dataFolder, config.workFolder})
    if (int n = tv::fs::removeStaleTempFiles(folder, minAgeSeconds); n > 0)
      lines.push_back("removed " + std::to_string(n) + " unfinished temporary file(s) below " + folder);
  return lines;
}

// An empty argument means ./tolvamer-site, relative to the current folder.
std::string siteFolderArg(const std::string& given) { return given.empty() ? "tolvamer-site" : given; }

void createSiteFolder(const std::string& dirArg, const std::string& adminName, const std::string& password,
                      const SiteDatabases& databases, const std::string& listen) {
  // An absolute, normalized path keeps error messages and the cleanup below pointing at the same
  // folder.
  fs::path dir = fs::absolute(dirArg).lexically_normal();
  fs::path share = fs::absolute(shareFolder());
  // The shipped files are checked before anything is made.
  if (!fs::is_directory(share / "site") || !fs::is_directory(share / "sql/sqlite"))
    throw std::runtime_error("the shipped site is not at " + share.string() +
                             " (set TOLVAMER_SHARE to the folder holding site/ and sql/)");
  std::error_code ec;
  // An existing empty folder is accepted; any other existing path is refused.
  if (fs::exists(dir, ec) && !(fs::is_directory(dir, ec) && fs::is_empty(dir, ec)))
    throw std::runtime_error(dir.string() + " already exists; choose a new folder (an existing site is never overwritten)");
  // Both database checks run before any file is created, so a failed check leaves nothing behind.
  checkPostgreSQL("collection", databases.collection);
  checkPostgreSQL("site", databases.site);

  // Records whether the folder is made here, so the cleanup knows to remove the folder itself or
  // only its contents.
  bool created = !fs::exists(dir, ec);
  try {
    fs::create_directories(dir / "data");
    ::chmod((dir / "data").c_str(), 0700);  // databases and password hashes: owner only
    fs::copy(share / "site", dir / "site", fs::copy_options::recursive);
    // The default text is edited in place, and each replaceLine must find its exact default line.
    std::string configText = web::defaultConfigText(defaultHostPages());
    if (!databases.collection.empty()) pointDatabaseAt(configText, "collection", "collection.db", databases.collection);
    if (!databases.site.empty()) pointDatabaseAt(configText, "site", "site.db", databases.site);
    if (!listen.empty()) replaceLine(configText, "listen = \"127.0.0.1:8080\"", "listen = " + tomlString(listen));
    writeFile(dir / web::kConfigFileName, configText);
    ::chmod((dir / web::kConfigFileName).c_str(), 0600);

    auto target = [&](const std::string& given, const char* file) {
      // SQLite files get absolute paths for this setup step, while the configuration keeps its
      // relative sqlite:data/ entries.
      return given.empty() ? "sqlite:" + (dir / "data" / file).string() : given;
    };
    auto scripts = [&](const std::string& given) { return share / (given.empty() ? "sql/sqlite" : "sql/postgresql"); };
    // For the collection database, its tables are made first, then the run records.
    createDatabase(target(databases.collection, "collection.db"),
                   {scripts(databases.collection) / "collection.sql", scripts(databases.collection) / kRunHistoryScript});
    // For the site database, its tables come first, then the demo rows, then the link history.
    createDatabase(target(databases.site, "site.db"),
                   {scripts(databases.site) / "site.sql", scripts(databases.site) / "demo.sql",
                    scripts(databases.site) / kLinkHistoryScript});

    // Reading back the configuration just written gives the password file path that serve will
    // use.
    web::SiteConfig config = web::loadConfig(dir.string());  // what serve will read
    web::AccountFile accounts;
    accounts.setPassword(adminName, password);
    // A fresh account file, so this administrator is its only entry.
    accounts.save(config.passwordFile);
  } catch (...) {
    // Leave nothing half-made behind.
    if (created) {
      fs::remove_all(dir, ec);
    } else {
      // A folder the user gave stays in place but is emptied.
      for (const auto& e : fs::directory_iterator(dir, ec)) fs::remove_all(e.path(), ec);
    }
    // The original error goes back to runInit, which reports it and returns 1.
    throw;
  }
}

}  // namespace tv::app
