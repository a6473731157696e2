// Bringing a site folder made by an older build up to this build's format.
#include "app/site/site_upgrade.h"

#include <sodium.h>
#include <sys/stat.h>

#include <toml++/toml.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

#include "app/site/site_folder.h"
#include "platform/automation/convert.h"
#include "platform/db/db.h"
#include "platform/db/script.h"
#include "platform/text/digest.h"
#include "platform/text/strings.h"
#include "platform/web/config.h"

namespace tv::app {

namespace fs = std::filesystem;

namespace {

// What each format brought to tolvamer.toml beyond the one before: the host pages (by
// path) and the properties of existing pages (path, name) a new site has. Their text comes
// from the default host pages, so it is written in one place. Format 1 is the folder of
// the first builds: the three collection pages with their connection properties.
// A setting of a table ([fetch]) that a folder of an earlier format gets, written as a TOML
// value: one whose default changed, so that the folder keeps behaving as it did.
struct KeptSetting {
  std::string table;
  std::string key;
  std::string value;
  std::string why;     // said with the change
  std::string keptIf;   // when the administrator wants it, should it not be added
  std::string comment;  // above a table the upgrade adds for it
};

struct FormatStep {
  int format;
  std::vector<std::string> pages;
  std::vector<std::pair<std::string, std::string>> properties;
  std::vector<KeptSetting> settings;
};

const std::vector<FormatStep>& formatSteps() {
  static const std::vector<FormatStep> steps{
      {2,
       {"/admin/Admin_UploadClean.asp", "/admin/admin_Servered.asp", "/admin/Admin_CollectRuns.asp"},
       {{"/admin/admin_SoftGather.asp", "ZipSwitch"}},
       {}},
      {3,
       {},
       {},
       {{"fetch", "robots", "\"ignore\"",
         "runs fetch every link as before; \"obey\" makes them follow each host's robots.txt",
         "runs should go on fetching links that a host's robots.txt disallows",
         "Runs fetch every link, as before robots.txt was read; robots = \"obey\" makes them follow it."}}},
  };
  return steps;
}

std::string readText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + p.string());
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Writes through a temporary file and a rename, keeping the mode of the file replaced
// (the configuration may hold database passwords).
void replaceText(const fs::path& p, const std::string& text) {
  struct stat st{};
  const mode_t mode = ::stat(p.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0600;
  fs::path tmp = p;
  tmp += ".upgrade-tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) {
      std::error_code ec;
      fs::remove(tmp, ec);
      throw std::runtime_error("cannot write " + tmp.string());
    }
  }
  ::chmod(tmp.c_str(), mode);
  std::error_code ec;
  fs::rename(tmp, p, ec);
  if (ec) {
    fs::remove(tmp, ec);
    throw std::runtime_error("cannot replace " + p.string());
  }
}

std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      if (start < text.size()) lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

std::string trimmedLine(const std::string& line) {
  size_t b = line.find_first_not_of(" \t\r");
  if (b == std::string::npos) return "";
  size_t e = line.find_last_not_of(" \t\r");
  return line.substr(b, e - b + 1);
}

const web::DefaultHostPage* defaultPage(const std::vector<web::DefaultHostPage>& pages, const std::string& path) {
  for (const auto& p : pages)
    if (text::EqualsNoCase(p.path, path)) return &p;
  return nullptr;
}

// --- tolvamer.toml ---------------------------------------------------------------------

// Adds to the configuration text what the formats after `format` brought and the folder
// lacks, and sets the format. Lines are only inserted, never rewritten, except the format's.
std::string upgradeConfigText(const std::string& text, const std::string& folder, int format, SiteUpgrade& out) {
  const web::SiteConfig config = web::parseConfig(text, folder);
  const toml::table doc = toml::parse(text);
  const std::vector<web::DefaultHostPage> defaults = defaultHostPages();
  std::vector<std::string> lines = splitLines(text);
  std::multimap<size_t, std::string, std::greater<>> insertAfter;  // line index (0-based) -> text
  std::string appended;
  std::vector<std::pair<std::string, std::string>> expectedProperties;

  const toml::array* pageArray = doc.get("page") ? doc.get("page")->as_array() : nullptr;
  auto pageIndex = [&](const std::string& path) -> int {
    for (size_t i = 0; i < config.pages.size(); ++i)
      if (text::EqualsNoCase(config.pages[i].path, path)) return static_cast<int>(i);
    return -1;
  };
  auto isHeader = [&](size_t line1, std::string_view start) {
    return line1 >= 1 && line1 <= lines.size() && trimmedLine(lines[line1 - 1]).rfind(start, 0) == 0;
  };

  for (const FormatStep& step : formatSteps()) {
    if (step.format <= format) continue;
    for (const std::string& path : step.pages) {
      const web::DefaultHostPage* page = defaultPage(defaults, path);
      if (!page) throw std::logic_error("no default host page " + path);
      if (pageIndex(path) >= 0) continue;  // there already, perhaps as the administrator made it
      appended += web::hostPageText(*page);
      out.changes.push_back("tolvamer.toml: add the page " + page->path + " (" + page->title + ", " + page->progid + ")");
    }
    for (const auto& [path, name] : step.properties) {
      const web::DefaultHostPage* page = defaultPage(defaults, path);
      if (!page) throw std::logic_error("no default host page " + path);
      auto property = std::find_if(page->properties.begin(), page->properties.end(),
                                   [&](const auto& p) { return p.first == name; });
      if (property == page->properties.end()) throw std::logic_error("no default property " + name + " of " + path);
      const int i = pageIndex(path);
      if (i < 0) continue;  // the page is not served here: nothing to set
      const web::HostPage& served = config.pages[static_cast<size_t>(i)];
      if (served.progid != page->progid) continue;  // another class serves that path
      bool has = false;
      for (const auto& [n, v] : served.properties) has = has || text::EqualsNoCase(n, name);
      if (has) continue;
      const std::string assignment = name + " = " + property->second;
      const toml::table* table = pageArray ? pageArray->get(static_cast<size_t>(i))->as_table() : nullptr;
      const toml::node* props = table ? table->get("properties") : nullptr;
      const std::string where = "tolvamer.toml: the page " + served.path + " ";
      if (props && props->is_table() && isHeader(props->source().begin.line, "[")) {
        // After the table's last property, so the administrator's keep their order.
        size_t last = props->source().begin.line;
        for (const auto& [k, v] : *props->as_table()) last = std::max<size_t>(last, v.source().end.line);
        insertAfter.emplace(last - 1, assignment);
      } else if (!props && table && isHeader(table->source().begin.line, "[[")) {
        insertAfter.emplace(table->source().begin.line - 1, "properties." + assignment);
      } else {
        out.notes.push_back(where + "keeps its properties written in one line; add " + assignment + " to them by hand");
        continue;
      }
      expectedProperties.emplace_back(served.path, name);
      out.changes.push_back(where + "gets " + assignment);
    }
  }

  // Settings whose default changed: the folder gets today's behaviour written out.
  std::vector<const KeptSetting*> expectedSettings;
  for (const FormatStep& step : formatSteps()) {
    if (step.format <= format) continue;
    for (const KeptSetting& setting : step.settings) {
      const std::string assignment = setting.key + " = " + setting.value;
      const std::string change = "tolvamer.toml: [" + setting.table + "] gets " + assignment + ": " + setting.why;
      const toml::node* table = doc.get(setting.table);
      if (!table) {
        appended += "\n# " + setting.comment + "\n[" + setting.table + "]\n" + assignment + "\n";
      } else if (table->is_table() && table->as_table()->get(setting.key)) {
        continue;  // the administrator's choice
      } else if (table->is_table() && isHeader(table->source().begin.line, "[" + setting.table + "]")) {
        insertAfter.emplace(table->source().begin.line - 1, assignment);
      } else {
        out.notes.push_back("tolvamer.toml: [" + setting.table + "] is not written as a table of its own, so " +
                            assignment + " was not added; add it by hand if " + setting.keptIf);
        continue;
      }
      expectedSettings.push_back(&setting);
      out.changes.push_back(change);
    }
  }

  for (const auto& [after, line] : insertAfter) lines.insert(lines.begin() + static_cast<long>(after) + 1, line);
  // The format: its line replaced, or a new one before the first key or table.
  if (const toml::node* f = doc.get("format"); f && f->source().begin.line >= 1) {
    size_t at = f->source().begin.line - 1;
    for (const auto& [after, line] : insertAfter)
      if (after < at) ++at;
    lines[at] = "format = " + std::to_string(web::kSiteFormat);
  } else {
    // Before the first key or table, after the file's opening paragraph of comments when it
    // has one, so the comment of the first key stays with it.
    size_t first = 0;
    while (first < lines.size()) {
      const std::string t = trimmedLine(lines[first]);
      if (!t.empty() && t[0] != '#') break;
      ++first;
    }
    size_t at = first;
    for (size_t i = 0; i < first; ++i)
      if (trimmedLine(lines[i]).empty()) {
        at = i + 1;
        break;
      }
    lines.insert(lines.begin() + static_cast<long>(at),
                 {"# The format of this folder: `tolvamer upgrade` (also run by serve and collect) keeps it current.",
                  "format = " + std::to_string(web::kSiteFormat), ""});
  }
  std::string result;
  for (const std::string& l : lines) result += l + "\n";
  if (!appended.empty()) result += appended;
  out.changes.push_back("tolvamer.toml: format " + std::to_string(format) + " becomes " +
                        std::to_string(web::kSiteFormat));

  // The edited text must read back as the same configuration with the additions.
  const web::SiteConfig check = web::parseConfig(result, folder);
  for (const auto& [path, name] : expectedProperties) {
    const web::HostPage* p = check.findPage(path);
    bool has = false;
    for (const auto& [n, v] : p ? p->properties : std::vector<std::pair<std::string, Variant>>{})
      has = has || n == name;
    if (!has) throw std::runtime_error("tolvamer.toml: could not add " + name + " to the page " + path);
  }
  if (check.pages.size() < config.pages.size()) throw std::runtime_error("tolvamer.toml: the edit lost a page");
  const toml::table checkDoc = toml::parse(result);
  for (const KeptSetting* setting : expectedSettings) {
    const toml::node* value = checkDoc.at_path(setting->table + "." + setting->key).node();
    if (!value) throw std::runtime_error("tolvamer.toml: could not add " + setting->key + " to [" + setting->table + "]");
  }
  return result;
}

// --- databases -------------------------------------------------------------------------

// A table, an index and the rows of a shipped schema script.
struct SchemaTable {
  std::string name;
  std::vector<std::string> columnNames;
  std::vector<std::string> columnDefinitions;  // as written in the script
  std::vector<std::string> inserts;            // the script's rows for it (settings rows)
};
struct SchemaIndex {
  std::string name;
  std::string table;
  std::string statement;
};
struct Schema {
  std::vector<SchemaTable> tables;
  std::vector<SchemaIndex> indexes;
};

std::vector<std::string> words(const std::string& s, size_t most) {
  std::vector<std::string> out;
  std::istringstream in(s);
  std::string w;
  while (out.size() < most && in >> w) out.push_back(w);
  return out;
}

// The tables and indexes of this build's schema scripts (our own, written one column a line).
Schema readSchema(const std::vector<fs::path>& scripts) {
  Schema schema;
  for (const fs::path& script : scripts) {
    for (const std::string& st : db::splitScript(readText(script))) {
      std::vector<std::string> w = words(st, 8);
      auto upper = [](std::string s) { return text::UCase(s); };
      if (w.size() >= 3 && upper(w[0]) == "CREATE" && upper(w[1]) == "TABLE") {
        SchemaTable t;
        t.name = upper(w[2]) == "IF" && w.size() > 5 ? w[5] : w[2];
        std::vector<std::string> body = splitLines(st);
        for (size_t i = 1; i + 1 < body.size(); ++i) {
          std::string def = trimmedLine(body[i]);
          if (!def.empty() && def.back() == ',') def.pop_back();
          std::string first = upper(words(def, 1).empty() ? "" : words(def, 1)[0]);
          if (first.empty() || first == "PRIMARY" || first == "UNIQUE" || first == "CONSTRAINT" || first == "FOREIGN" ||
              first == "CHECK")
            continue;
          t.columnNames.push_back(words(def, 1)[0]);
          t.columnDefinitions.push_back(def);
        }
        schema.tables.push_back(std::move(t));
      } else if (w.size() >= 5 && upper(w[0]) == "CREATE" &&
                 (upper(w[1]) == "INDEX" || (upper(w[1]) == "UNIQUE" && upper(w[2]) == "INDEX"))) {
        w = words(st, 12);
        size_t at = upper(w[1]) == "INDEX" ? 2 : 3;
        if (at < w.size() && upper(w[at]) == "IF") at += 3;  // IF NOT EXISTS
        if (at + 2 >= w.size()) continue;
        schema.indexes.push_back({w[at], w[at + 2], st});
      } else if (w.size() >= 3 && upper(w[0]) == "INSERT" && upper(w[1]) == "INTO") {
        for (SchemaTable& t : schema.tables)
          if (text::EqualsNoCase(t.name, w[2])) t.inserts.push_back(st);
      }
    }
  }
  return schema;
}

// What a live database holds: tables with their columns in order, and index names.
class LiveSchema {
 public:
  explicit LiveSchema(db::Connection& c) : c_(c), sqlite_(c.engine() == db::Engine::SQLite) {}

  bool hasTable(const std::string& name) {
    return rows(sqlite_ ? "SELECT name FROM sqlite_master WHERE type='table' AND lower(name)=" + literal(name)
                        : "SELECT table_name FROM information_schema.tables WHERE table_schema=current_schema() "
                          "AND table_name=" + literal(name))
               .size() > 0;
  }
  std::vector<std::string> columns(const std::string& table) {
    return rows(sqlite_ ? "SELECT name FROM pragma_table_info(" + literal(table) + ") ORDER BY cid"
                        : "SELECT column_name FROM information_schema.columns WHERE table_schema=current_schema() "
                          "AND table_name=" + literal(table) + " ORDER BY ordinal_position");
  }
  bool hasIndex(const std::string& name) {
    return rows(sqlite_ ? "SELECT name FROM sqlite_master WHERE type='index' AND lower(name)=" + literal(name)
                        : "SELECT indexname FROM pg_indexes WHERE schemaname=current_schema() AND indexname=" +
                              literal(name))
               .size() > 0;
  }

 private:
  db::Connection& c_;
  bool sqlite_;

  // Names are folded to lower case: PostgreSQL keeps unquoted names so, and SQLite compares
  // them without regard to case. They come from our own scripts (letters, digits, "_").
  static std::string literal(const std::string& name) { return "'" + text::LCase(name) + "'"; }
  std::vector<std::string> rows(const std::string& sql) {
    std::vector<std::string> out;
    auto rs = c_.Execute(sql);
    while (rs->IsOpen() && !rs->Eof()) {
      out.push_back(text::LCase(rs->Field(0).asString()));
      rs->MoveNext();
    }
    return out;
  }
};

// Adds the tables, columns, indexes and settings rows of the scripts that the database
// lacks, in one transaction. `label` names the database in the changes.
void upgradeDatabase(const std::string& connectionString, const std::vector<fs::path>& scripts,
                     const std::string& label, bool dryRun, SiteUpgrade& out) {
  const Schema schema = readSchema(scripts);
  db::Connection c;
  try {
    c.Open(connectionString);
  } catch (const db::DbError& e) {
    throw std::runtime_error("cannot open the " + label + ": " + e.what());
  }
  std::vector<std::pair<std::string, std::string>> work;  // statement, change line
  try {
    LiveSchema live(c);
    for (const SchemaTable& t : schema.tables) {
      if (!live.hasTable(t.name)) {
        std::string create = "CREATE TABLE " + t.name + " (\n";
        for (size_t i = 0; i < t.columnDefinitions.size(); ++i)
          create += "  " + t.columnDefinitions[i] + (i + 1 < t.columnDefinitions.size() ? ",\n" : "\n");
        create += ")";
        work.emplace_back(create, label + ": add the table " + t.name);
        for (const std::string& row : t.inserts) work.emplace_back(row, label + ": add the settings row of " + t.name);
        continue;
      }
      // Rows are read by position, so a column can only be added after the last one.
      const std::vector<std::string> have = live.columns(t.name);
      size_t common = 0;
      while (common < have.size() && common < t.columnNames.size() &&
             have[common] == text::LCase(t.columnNames[common]))
        ++common;
      if (common < have.size()) {
        if (common < t.columnNames.size())
          throw std::runtime_error("the " + label + "'s table " + t.name + " has the column " + have[common] +
                                   " where this build expects " + t.columnNames[common] +
                                   "; rows are read by position, so it cannot be brought up to date in place");
        continue;  // more columns than the script: made by a newer build or by hand; leave them
      }
      for (size_t i = common; i < t.columnNames.size(); ++i)
        work.emplace_back("ALTER TABLE " + t.name + " ADD COLUMN " + t.columnDefinitions[i],
                          label + ": add the column " + t.name + "." + t.columnNames[i]);
    }
    for (const SchemaIndex& ix : schema.indexes)
      if (!live.hasIndex(ix.name)) work.emplace_back(ix.statement, label + ": add the index " + ix.name + " on " + ix.table);
  } catch (const db::DbError& e) {
    c.Close();
    throw std::runtime_error("cannot read the " + label + "'s tables: " + e.what());
  } catch (...) {
    c.Close();
    throw;
  }
  if (!dryRun && !work.empty()) {
    c.BeginTrans();
    try {
      for (const auto& [statement, change] : work) c.Execute(statement);
      c.CommitTrans();
    } catch (const db::DbError& e) {
      try {
        c.RollbackTrans();
      } catch (const db::DbError&) {
      }
      c.Close();
      throw std::runtime_error("cannot bring the " + label + " up to date (nothing of it was changed): " + e.what());
    }
  }
  c.Close();
  for (const auto& [statement, change] : work) out.changes.push_back(change);
}

// --- shipped values --------------------------------------------------------------------

// The download server earlier builds shipped pointed at a folder nothing is saved in, so
// every link stored through it answered 404; downloads are saved under /soft/UploadFile/.
// Its row is corrected only while it is exactly as shipped and that folder does not exist
// in the site: a server the administrator renamed, moved or filled is theirs.
constexpr std::string_view kLocalServerName = "本地下载";
constexpr std::string_view kEarlierLocalServerPath = "/soft/download/";
constexpr std::string_view kLocalServerPath = "/soft/UploadFile/";

void correctShippedValues(const std::string& siteDb, const fs::path& siteRoot, bool dryRun, SiteUpgrade& out) {
  if (fs::exists(siteRoot / std::string(kEarlierLocalServerPath).substr(1))) return;
  // Our own constants, without quotes, are the only values in the text.
  const std::string where = "downid=1 AND ChannelID=2 AND depth=0 AND DownloadName='" + std::string(kLocalServerName) +
                            "' AND DownloadPath='" + std::string(kEarlierLocalServerPath) + "'";
  db::Connection c;
  int64_t rows = 0;
  try {
    c.Open(siteDb);
    if (dryRun) {
      rows = toLong(c.Execute("SELECT COUNT(*) FROM QX_DownServer WHERE " + where)->Field(0));
    } else {
      rows = c.ExecuteParams("UPDATE QX_DownServer SET DownloadPath=? WHERE " + where,
                             {Variant(std::string(kLocalServerPath))});
    }
  } catch (const db::DbError& e) {
    c.Close();
    throw std::runtime_error("cannot correct the site database's download server " + std::string(kLocalServerName) +
                             ": " + e.what());
  }
  c.Close();
  if (rows > 0)
    out.changes.push_back("site database: the download server " + std::string(kLocalServerName) + " points at " +
                          std::string(kLocalServerPath) + ", where downloaded files are saved, instead of " +
                          std::string(kEarlierLocalServerPath));
}

// --- shipped files ---------------------------------------------------------------------

// The SHA-256 of every earlier build's version of the shipped files that changed since. A
// file of the folder that is one of these was never edited, so this build's version may
// replace it; any other content is the administrator's.
const std::map<std::string, std::vector<std::string>>& earlierShippedFiles() {
  static const std::map<std::string, std::vector<std::string>> files{
      {"admin/index.html",
       {"debf60a3b5cdaad3c662f93ee49044321311aaecb56f5f6500258dae79a5aef6",
        "1dfa9552e43a1816c0e22019dbd7902ad8e0436df6be9ca332718a1d8147026f",
        "0e3dc16ebd3cb2d4239a2da048f2dc8568998a026aa8da96250bcf2ad68936a6",
        "6263259f71dc6a0c90f531e9dae15b6b8468c4d829b4214d682d7d662a9289d5",
        "6a4a09aff6fbaa60e00e82107289edae822cd296c7e655ae7ef66ff28e5dd7f2",
        "949fd5a84f98ce398c827eb3623367ccd5cc785fef678cedeb3cbb2438bb0a18",
        "a39406c27622cbcd7405323a864b1320bab4b0c898c5fe33e96f55fe9fc1b18f",
        "83252539cc9e002648c40bb6e5eb9850400aae0cc0d731d8181aa90b3efced9a"}},
      {"admin/style.css", {"39bb4ce07588f3a2e28701859b704e23ca398431402741769a216cfdab9a7b7a"}},
  };
  return files;
}

// Copies the files of the shipped host site that the folder lacks, and replaces those still
// as an earlier build shipped them; a file the administrator changed stays.
void addShippedFiles(const fs::path& shipped, const fs::path& siteRoot, bool upgrading, bool dryRun,
                     SiteUpgrade& out) {
  std::error_code ec;
  if (!fs::is_directory(shipped, ec)) {
    out.notes.push_back("the shipped host site is not at " + shipped.string() + "; no file was added");
    return;
  }
  std::vector<fs::path> missing, earlier;
  for (auto it = fs::recursive_directory_iterator(shipped, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    const fs::path rel = it->path().lexically_relative(shipped);
    const fs::file_status st = fs::symlink_status(siteRoot / rel, ec);
    if (!fs::exists(st)) {
      missing.push_back(rel);
      continue;
    }
    auto known = earlierShippedFiles().find(rel.generic_string());
    if (known == earlierShippedFiles().end() || !fs::is_regular_file(st)) continue;
    const std::string have = readText(siteRoot / rel);
    if (have == readText(it->path())) continue;
    if (std::find(known->second.begin(), known->second.end(), text::Sha256Hex(have)) != known->second.end()) {
      earlier.push_back(rel);
    } else if (upgrading) {
      out.notes.push_back("site: " + rel.generic_string() + " was changed here, so it is kept; this build's is " +
                          (shipped / rel).string());
    }
  }
  std::sort(missing.begin(), missing.end());
  // A whole folder that is missing (a demo site of a later build) is one change.
  std::map<fs::path, int> folders;
  std::vector<std::string> said;
  for (const fs::path& rel : missing) {
    fs::path top = rel;
    for (fs::path p = rel.parent_path(); !p.empty(); p = p.parent_path())
      if (!fs::exists(fs::symlink_status(siteRoot / p, ec))) top = p;
    if (top != rel) {
      if (folders[top]++ == 0) said.push_back(top.generic_string());
    } else {
      said.push_back(rel.generic_string());
    }
  }
  for (const fs::path& rel : missing) {
    if (!dryRun) {
      fs::create_directories((siteRoot / rel).parent_path(), ec);
      if (!fs::copy_file(shipped / rel, siteRoot / rel, fs::copy_options::none, ec) || ec)
        throw std::runtime_error("cannot copy " + (shipped / rel).string() + " to " + (siteRoot / rel).string() +
                                 (ec ? ": " + ec.message() : ""));
    }
  }
  for (const std::string& name : said) {
    auto folder = folders.find(fs::path(name));
    out.changes.push_back(folder == folders.end() ? "site: add the shipped file " + name
                                                  : "site: add the shipped folder " + name + "/ (" +
                                                        std::to_string(folder->second) + " files)");
  }
  for (const fs::path& rel : earlier) {
    if (!dryRun) replaceText(siteRoot / rel, readText(shipped / rel));
    out.changes.push_back("site: replace " + rel.generic_string() + ", as an earlier build shipped it, by this build's");
  }
}

}  // namespace

SiteUpgrade upgradeSiteFolder(const std::string& dirArg, bool dryRun) {
  const fs::path dir = fs::absolute(dirArg).lexically_normal();
  const fs::path configFile = dir / web::kConfigFileName;
  const web::SiteConfig config = web::loadConfig(dir.string());  // refuses a newer format
  SiteUpgrade out;
  out.formatBefore = out.formatAfter = config.format;

  const fs::path share = fs::absolute(shareFolder());
  auto scripts = [&](const std::string& cs, std::vector<const char*> names) {
    const fs::path folder =
        share / (db::engineOf(cs) == db::Engine::SQLite ? "sql/sqlite" : "sql/postgresql");
    std::vector<fs::path> out;
    for (const char* n : names) out.push_back(folder / n);
    return out;
  };
  // The databases first: the format is written only once everything it stands for is there.
  upgradeDatabase(config.collectionDb, scripts(config.collectionDb, {"collection.sql", "run_history.sql"}),
                  "collection database", dryRun, out);
  upgradeDatabase(config.siteDb, scripts(config.siteDb, {"site.sql", "link_history.sql"}), "site database", dryRun, out);
  correctShippedValues(config.siteDb, config.siteRoot, dryRun, out);
  if (sodium_init() < 0) throw std::runtime_error("the hash library cannot start");
  addShippedFiles(share / "site", config.siteRoot, config.format < web::kSiteFormat, dryRun, out);

  if (config.format < web::kSiteFormat) {
    const std::string text = readText(configFile);
    const std::string upgraded = upgradeConfigText(text, dir.string(), config.format, out);
    if (!dryRun) {
      replaceText(configFile, upgraded);
      out.formatAfter = web::kSiteFormat;
    }
  }
  if (config.format < web::kSiteFormat && config.threads < 64)
    out.notes.push_back("tolvamer.toml: threads = " + std::to_string(config.threads) +
                        " is kept: at most that many pages are served at the same time; new sites get 256");
  return out;
}

std::string describeUpgrade(const SiteUpgrade& upgrade, bool dryRun) {
  std::string text;
  if (upgrade.changes.empty()) {
    text = "up to date (format " + std::to_string(upgrade.formatAfter) + ")\n";
  } else {
    text = dryRun ? "would change:\n" : "changed:\n";
    for (const std::string& c : upgrade.changes) text += "  " + c + "\n";
  }
  for (const std::string& n : upgrade.notes) text += "note: " + n + "\n";
  return text;
}

}  // namespace tv::app
