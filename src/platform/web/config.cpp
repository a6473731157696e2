// Reading and checking the site configuration.
#include "platform/web/config.h"

#include <toml++/toml.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "platform/pagehost/redis_store.h"
#include "platform/text/strings.h"

namespace tv::web {

namespace fs = std::filesystem;

namespace {

// Every configuration problem surfaces as one ConfigError whose message starts with the key's full
// dotted name, such as "configuration key 'fetch.retries': must be between 0 and 10".
[[noreturn]] void fail(const std::string& key, const std::string& problem) {
  throw ConfigError("configuration key '" + key + "': " + problem);
}

// A relative path is joined to folder and an absolute one is kept. lexically_normal folds "." and
// ".." without touching the disk, so "data/../site" under "/srv/s" gives "/srv/s/site" even when
// that folder does not exist.
std::string absolutePath(const std::string& path, const std::string& folder) {
  fs::path p(path);
  if (p.is_relative()) p = fs::path(folder) / p;
  return p.lexically_normal().string();
}

// Every top-level key must be in this set; parseConfig rejects any other, so a misspelt key is
// reported instead of being ignored.
const std::set<std::string>& topKeys() {
  static const std::set<std::string> keys{"listen", "site_root", "data_folder", "work_folder", "threads", "max_body_bytes",
                                          "session_minutes", "password_file", "database", "page", "store", "fetch",
                                          "web", "connections", "format", "collect"};
  return keys;
}

// A missing key gives fallback, which may be empty (parsePage passes "" and then checks for
// itself). A key that is present must be a non-empty string. key is what is looked up in t, and
// shown is the dotted name used in messages.
std::string stringAt(const toml::table& t, const std::string& key, const std::string& shown, std::string fallback) {
  const toml::node* n = t.get(key);
  if (!n) return fallback;
  if (!n->is_string()) fail(shown, "must be a text in quotes");
  std::string v = n->value<std::string>().value_or("");
  if (v.empty()) fail(shown, "must not be empty");
  return v;
}

// A missing key gives fallback without a range check. A key that is present must be an integer
// within [lo, hi], both ends included. A float such as 5.0 counts as "not a whole number".
int64_t intAt(const toml::table& t, const std::string& key, const std::string& shown, int64_t fallback, int64_t lo,
              int64_t hi) {
  const toml::node* n = t.get(key);
  if (!n) return fallback;
  if (!n->is_integer()) fail(shown, "must be a whole number");
  int64_t v = n->value<int64_t>().value_or(0);
  if (v < lo || v > hi) fail(shown, "must be between " + std::to_string(lo) + " and " + std::to_string(hi));
  return v;
}

// setListenAddress reports bad input with std::invalid_argument; this turns it into a ConfigError
// on "listen".
void parseListen(const std::string& listen, SiteConfig& c) {
  try {
    setListenAddress(c, listen);
  } catch (const std::invalid_argument& e) {
    fail("listen", e.what());
  }
}

// Only scalars are accepted. Integers must fit in int32_t, so 3000000000 fails. Arrays, tables and
// dates reach the final fail, which never returns, so the function needs no closing return.
Variant propertyValue(const toml::node& n, const std::string& shown) {
  if (n.is_string()) return Variant(n.value<std::string>().value_or(""));
  if (n.is_boolean()) return Variant(n.value<bool>().value_or(false));
  if (n.is_integer()) {
    int64_t v = n.value<int64_t>().value_or(0);
    if (v < INT32_MIN || v > INT32_MAX) fail(shown, "is out of range");
    return Variant(static_cast<int32_t>(v));
  }
  if (n.is_floating_point()) return Variant(n.value<double>().value_or(0));
  fail(shown, "must be a text, a number or true/false");
}

// A connection string that starts with a scheme must name one the databases speak; any
// other would be taken for the name of a SQLite file.
void checkScheme(const std::string& cs, const std::string& key) {
  size_t colon = cs.find(':');
  if (colon == std::string::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(cs[0]))) return;
  for (size_t i = 0; i < colon; ++i) {
    char ch = cs[i];
    if (!std::isalnum(static_cast<unsigned char>(ch)) && ch != '+' && ch != '-' && ch != '.') return;
  }
  std::string scheme = text::LCase(cs.substr(0, colon));
  if (scheme == "sqlite" || scheme == "postgresql" || scheme == "postgres") return;
  fail(key, "names the unknown scheme \"" + cs.substr(0, colon) +
                ":\"; use \"sqlite:FILE\" or \"postgresql://...\"");
}

// A page path must start with "/", must not end with "/", and must not contain "..", a backslash,
// "?", "#", "%" or a space. The empty string also fails, and this is what catches a missing path
// key.
bool badPagePath(const std::string& path) {
  if (path.empty() || path.front() != '/' || path.back() == '/') return true;
  if (path.find("..") != std::string::npos || path.find('\\') != std::string::npos) return true;
  return path.find_first_of("?#% ") != std::string::npos;
}

HostPage parsePage(const toml::table& t, size_t index) {
  std::string at = "page[" + std::to_string(index) + "]";
  static const std::set<std::string> keys{"path", "progid", "title", "methods", "properties"};
  // Unknown keys are checked first, so a misspelt key is reported before any missing required key.
  for (const auto& [k, v] : t)
    if (!keys.count(std::string(k.str()))) fail(at + "." + std::string(k.str()), "is not a known key");
  HostPage p;
  // The "" fallback means an absent path reaches badPagePath as empty and fails there with the
  // example message.
  p.path = stringAt(t, "path", at + ".path", "");
  if (badPagePath(p.path)) fail(at + ".path", "must be a URL path such as \"/admin/Admin_ArticleGather.asp\"");
  p.progid = stringAt(t, "progid", at + ".progid", "");
  if (p.progid.empty()) fail(at + ".progid", "is required");
  p.title = stringAt(t, "title", at + ".title", "tolvamer");
  const toml::node* m = t.get("methods");
  // methods must be a non-empty array; each entry must be a non-empty string, and the order given
  // is the order in which the members are called.
  if (!m || !m->is_array() || m->as_array()->empty()) fail(at + ".methods", "must list the members to call, in order");
  for (const auto& e : *m->as_array()) {
    if (!e.is_string() || e.value<std::string>().value_or("").empty())
      fail(at + ".methods", "must hold member names in quotes");
    p.methods.push_back(*e.value<std::string>());
  }
  // properties is optional. Each value is converted by propertyValue, with its dotted name used
  // for error messages.
  if (const toml::node* props = t.get("properties")) {
    if (!props->is_table()) fail(at + ".properties", "must be a table of name = value");
    for (const auto& [k, v] : *props->as_table()) {
      std::string name(k.str());
      p.properties.emplace_back(name, propertyValue(v, at + ".properties." + name));
    }
  }
  return p;
}

}  // namespace

std::string absoluteConnectionString(std::string_view connectionString, const std::string& folder) {
  std::string cs(connectionString);
  std::string lower = text::LCase(cs);
  if (lower.rfind("postgres://", 0) == 0 || lower.rfind("postgresql://", 0) == 0) return cs;
  // The prefix is matched in lower case but written back as "sqlite:", and only the text after its
  // 7 bytes is resolved as a path.
  if (lower.rfind("sqlite:", 0) == 0) return "sqlite:" + absolutePath(cs.substr(7), folder);
  // For "Data Source=db/a.db;Mode=ro" under "/srv/s", the file between the 12-byte key and the
  // next ";" is trimmed of spaces and resolved. The result is "Data
  // Source=/srv/s/db/a.db;Mode=ro", keeping the key as written and everything from ";" on.
  size_t ds = lower.find("data source=");
  if (ds != std::string::npos) {
    size_t start = ds + 12;
    size_t end = cs.find(';', start);
    std::string file = cs.substr(start, end == std::string::npos ? std::string::npos : end - start);
    return cs.substr(0, start) + absolutePath(text::Trim(file), folder) +
           (end == std::string::npos ? "" : cs.substr(end));
  }
  if (cs.find('=') != std::string::npos) return cs;  // libpq key=value text
  // With no scheme and no "=", the whole text is taken as a file path.
  return absolutePath(cs, folder);
}

void setListenAddress(SiteConfig& c, std::string_view listen) {
  // "host:port", "[v6]:port" or a bare port (loopback).
  std::string host = "127.0.0.1", port(listen);
  // The last colon splits host from port, so "[::1]:8080" gives host "[::1]" and port "8080". Text
  // with no colon is a bare port on 127.0.0.1.
  size_t colon = listen.rfind(':');
  if (colon != std::string_view::npos) {
    host = listen.substr(0, colon);
    port = listen.substr(colon + 1);
  }
  const char* form = "must look like \"127.0.0.1:8080\"";
  // A port of one to five digits only: this keeps std::stoi from seeing signs, letters or
  // overflow. The check below then limits the value to 65535, and 0 passes.
  if (host.empty() || port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos)
    throw std::invalid_argument(form);
  int p = std::stoi(port);
  if (p > 65535) throw std::invalid_argument("port must be at most 65535");
  // A host must not contain a space, comma or slash; beyond that it is not checked.
  if (host.find_first_of(" ,/") != std::string::npos) throw std::invalid_argument(form);
  c.listenHost = host;
  c.listenPort = p;
}

// A linear search that ignores case, so "/Admin/X.asp" finds a page configured as "/admin/x.asp".
// parseConfig uses it to reject duplicate paths.
const HostPage* SiteConfig::findPage(std::string_view path) const {
  for (const auto& p : pages)
    if (text::EqualsNoCase(p.path, path)) return &p;
  return nullptr;
}

std::string SiteConfig::url() const {
  std::string host = listenHost == "0.0.0.0" ? "127.0.0.1" : listenHost;
  return "http://" + host + ":" + std::to_string(listenPort) + "/";
}

SiteConfig parseConfig(std::string_view text, const std::string& folder) {
  toml::table t;
  try {
    // A TOML syntax error is reported with the line where it begins.
    t = toml::parse(text);
  } catch (const toml::parse_error& e) {
    std::ostringstream msg;
    msg << "configuration is not valid TOML (line " << e.source().begin.line << "): " << e.description();
    throw ConfigError(msg.str());
  }
  SiteConfig c;
  // folder is normalised before every relative setting is resolved against it, so all stored paths
  // share one form.
  c.folder = fs::path(folder).lexically_normal().string();
  // Read first: a newer folder may hold keys this build does not know, and the format is
  // the reason to give.
  c.format = static_cast<int>(intAt(t, "format", "format", 1, 1, 1000000));
  // format defaults to 1 when missing. A value above kSiteFormat stops parsing before the
  // unknown-key check, so a newer site gives the format message rather than a complaint about a
  // newer key.
  if (c.format > kSiteFormat)
    fail("format", "this site folder is of format " + std::to_string(c.format) +
                       ", newer than this program, which knows formats up to " + std::to_string(kSiteFormat) +
                       "; run it with the tolvamer that upgraded it, or a newer one");
  for (const auto& [k, v] : t)
    if (!topKeys().count(std::string(k.str()))) fail(std::string(k.str()), "is not a known key");
  // The defaults for listen and the three folders apply only when the key is absent. They are
  // resolved against the site folder like values that were given.
  parseListen(stringAt(t, "listen", "listen", "127.0.0.1:8080"), c);
  c.siteRoot = absolutePath(stringAt(t, "site_root", "site_root", "site"), c.folder);
  c.dataFolder = absolutePath(stringAt(t, "data_folder", "data_folder", "data"), c.folder);
  // The comparisons add "/" so that only true nesting counts: with site_root "/s/site", work
  // folder "/s/site/tmp" fails while "/s/sitework" passes. The reverse test also rejects a work
  // folder that contains site_root.
  c.workFolder = absolutePath(stringAt(t, "work_folder", "work_folder", "work"), c.folder);
  // Unpacked archives hold whatever a remote site put in them: never where the site is served.
  if (c.workFolder == c.siteRoot || c.workFolder.rfind(c.siteRoot + "/", 0) == 0 ||
      c.siteRoot.rfind(c.workFolder + "/", 0) == 0)
    fail("work_folder", "must be a folder of its own outside site_root (unpacked archives must never be served)");
  c.passwordFile = absolutePath(stringAt(t, "password_file", "password_file", "data/admins"), c.folder);
  // threads falls back to the default already in SiteConfig; the other two fall back to the
  // literal defaults given here.
  c.threads = static_cast<int>(intAt(t, "threads", "threads", c.threads, 1, 1024));
  // 8 << 20 is 8388608 (8 MiB); the accepted range is 1 KiB to 1 GiB.
  c.maxBodyBytes = static_cast<size_t>(intAt(t, "max_body_bytes", "max_body_bytes", 8 << 20, 1024, int64_t{1} << 30));
  // 7 * 24 * 60 = 10080 minutes, one week.
  c.sessionMinutes = static_cast<int>(intAt(t, "session_minutes", "session_minutes", 60, 1, 7 * 24 * 60));
  if (const toml::node* web = t.get("web")) {
    if (!web->is_table()) fail("web", "must be a table");
    for (const auto& [k, v] : *web->as_table()) {
      std::string key(k.str());
      // secure_cookie is the only key [web] accepts, and its value must be a boolean. An empty
      // [web] table leaves secureCookie false.
      if (key != "secure_cookie") fail("web." + key, "is not a known key");
      if (!v.is_boolean()) fail("web." + key, "must be true or false");
    }
    c.secureCookie = web->as_table()->get("secure_cookie") &&
                     web->as_table()->get("secure_cookie")->value<bool>().value_or(false);
  }

  // The defaults are relative SQLite files that are resolved like any given value. Both values,
  // given or default, go through checkScheme and absoluteConnectionString.
  std::string collection = "sqlite:data/collection.db", site = "sqlite:data/site.db";
  if (const toml::node* db = t.get("database")) {
    if (!db->is_table()) fail("database", "must be a table");
    const toml::table& d = *db->as_table();
    for (const auto& [k, v] : d) {
      std::string key(k.str());
      if (key != "collection" && key != "site" && key != "sql_database") fail("database." + key, "is not a known key");
    }
    collection = stringAt(d, "collection", "database.collection", collection);
    site = stringAt(d, "site", "database.site", site);
    // sql_database accepts only 0 or 1.
    c.sqlDataBase = static_cast<int>(intAt(d, "sql_database", "database.sql_database", 0, 0, 1));
  }
  // The scheme is checked before resolving, because an unknown scheme would otherwise be resolved
  // as a file name.
  checkScheme(collection, "database.collection");
  checkScheme(site, "database.site");
  c.collectionDb = absoluteConnectionString(collection, c.folder);
  c.siteDb = absoluteConnectionString(site, c.folder);

  // When there is no [connections] table, every limit keeps its SiteConfig default.
  if (const toml::node* conns = t.get("connections")) {
    if (!conns->is_table()) fail("connections", "must be a table");
    const toml::table& ct = *conns->as_table();
    for (const auto& [k, v] : ct) {
      std::string key(k.str());
      if (key != "header_seconds" && key != "body_seconds" && key != "idle_seconds" && key != "per_address" &&
          key != "max_connections" && key != "trusted_proxies" && key != "stop_grace_seconds")
        fail("connections." + key, "is not a known key");
    }
    // Seconds become milliseconds by multiplying by 1000. The largest values here, 3600 and 86400
    // seconds (3600000 and 86400000 ms), stay within int.
    c.headerTimeoutMs = 1000 * static_cast<int>(intAt(ct, "header_seconds", "connections.header_seconds", 5, 1, 300));
    c.bodyTimeoutMs = 1000 * static_cast<int>(intAt(ct, "body_seconds", "connections.body_seconds", 60, 1, 3600));
    c.idleTimeoutMs = 1000 * static_cast<int>(intAt(ct, "idle_seconds", "connections.idle_seconds", 15, 1, 3600));
    c.connectionsPerAddress =
        static_cast<int>(intAt(ct, "per_address", "connections.per_address", c.connectionsPerAddress, 1, 65536));
    c.maxConnections =
        static_cast<int>(intAt(ct, "max_connections", "connections.max_connections", c.maxConnections, 16, 1000000));
    c.stopGraceMs =
        1000 * static_cast<int>(intAt(ct, "stop_grace_seconds", "connections.stop_grace_seconds", 30, 0, 86400));
    if (const toml::node* proxies = ct.get("trusted_proxies")) {
      // Each entry must be a non-empty string without a space, comma or slash. A number makes
      // value<std::string>() empty and fails the same check.
      const toml::array* list = proxies->as_array();
      if (!list) fail("connections.trusted_proxies", "must be a list of addresses in quotes");
      for (const auto& e : *list) {
        auto address = e.value<std::string>();
        if (!address || address->empty() || address->find_first_of(" ,/") != std::string::npos)
          fail("connections.trusted_proxies", "must be a list of addresses in quotes, like [\"127.0.0.1\"]");
        c.trustedProxies.push_back(*address);
      }
    }
  }

  if (const toml::node* store = t.get("store")) {
    if (!store->is_table()) fail("store", "must be a table");
    const toml::table& st = *store->as_table();
    for (const auto& [k, v] : st) {
      std::string key(k.str());
      if (key != "kind" && key != "url" && key != "prefix") fail("store." + key, "is not a known key");
    }
    // kind and url fall back to the values already in SiteConfig.
    c.storeKind = stringAt(st, "kind", "store.kind", c.storeKind);
    if (c.storeKind != "memory" && c.storeKind != "redis") fail("store.kind", "must be \"memory\" or \"redis\"");
    c.storeUrl = stringAt(st, "url", "store.url", c.storeUrl);
    try {
      // Once a [store] table exists, the url (given or default) must parse as a Redis URL even
      // when kind is "memory". The result is discarded; only the error matters.
      page::parseRedisUrl(c.storeUrl);
    } catch (const std::invalid_argument& e) {
      fail("store.url", e.what());
    }
    c.storePrefix = stringAt(st, "prefix", "store.prefix", c.storePrefix);
  }

  if (const toml::node* fetch = t.get("fetch")) {
    if (!fetch->is_table()) fail("fetch", "must be a table");
    const toml::table& f = *fetch->as_table();
    for (const auto& [k, v] : f) {
      std::string key(k.str());
      // Every key in [fetch] must be one listed here, and misspelt keys fail like those at the top
      // level.
      static const std::set<std::string> keys{"connect_timeout_ms",
                                              "low_speed_timeout_ms",
                                              "max_file_bytes",
                                              "file_deadline_ms",
                                              "file_deadline_bytes_per_second",
                                              "min_average_bytes_per_second",
                                              "retries",
                                              "backoff_base_ms",
                                              "backoff_max_ms",
                                              "proxy",
                                              "max_per_host",
                                              "ca_file",
                                              "robots",
                                              "contact"};
      if (!keys.count(key)) fail("fetch." + key, "is not a known key");
    }
    http::Settings& h = c.fetch;
    // Each value falls back to the default already in c.fetch, so an absent key leaves
    // http::Settings unchanged.
    h.connectTimeoutMs = intAt(f, "connect_timeout_ms", "fetch.connect_timeout_ms", h.connectTimeoutMs, 100, 600000);
    // The stall check counts whole seconds.
    h.lowSpeedTimeoutMs =
        intAt(f, "low_speed_timeout_ms", "fetch.low_speed_timeout_ms", h.lowSpeedTimeoutMs, 1000, 3600000);
    // max_file_bytes ranges from 1 KiB to 1 TiB (1 << 40).
    h.maxStreamBytes = static_cast<uint64_t>(intAt(f, "max_file_bytes", "fetch.max_file_bytes",
                                                   static_cast<int64_t>(h.maxStreamBytes), 1024, int64_t{1} << 40));
    // A deadline of at least a second (the checks run a few times a second), at most a week.
    h.fileDeadlineMs = intAt(f, "file_deadline_ms", "fetch.file_deadline_ms", h.fileDeadlineMs, 1000, 604800000);
    h.fileDeadlineBytesPerSecond = static_cast<uint64_t>(
        intAt(f, "file_deadline_bytes_per_second", "fetch.file_deadline_bytes_per_second",
              static_cast<int64_t>(h.fileDeadlineBytesPerSecond), 1, int64_t{1} << 40));
    // min_average_bytes_per_second may be 0, which turns that check off.
    h.minAverageBytesPerSecond = static_cast<uint64_t>(
        intAt(f, "min_average_bytes_per_second", "fetch.min_average_bytes_per_second",
              static_cast<int64_t>(h.minAverageBytesPerSecond), 0, int64_t{1} << 40));
    h.retries = static_cast<int>(intAt(f, "retries", "fetch.retries", h.retries, 0, 10));
    h.backoffBaseMs = intAt(f, "backoff_base_ms", "fetch.backoff_base_ms", h.backoffBaseMs, 0, 600000);
    h.backoffMaxMs = intAt(f, "backoff_max_ms", "fetch.backoff_max_ms", h.backoffMaxMs, 0, 600000);
    // The two values are compared after both have been read, so they may appear in either order in
    // the file.
    if (h.backoffMaxMs < h.backoffBaseMs) fail("fetch.backoff_max_ms", "must not be below fetch.backoff_base_ms");
    h.maxPerHost = static_cast<int>(intAt(f, "max_per_host", "fetch.max_per_host", h.maxPerHost, 1, 64));
    // The value is not repeated in the message: it may hold the proxy's password.
    h.proxy = stringAt(f, "proxy", "fetch.proxy", h.proxy);
    // An empty proxy is allowed and means none; proxyProblem's verdict is used only for a value
    // that was given.
    if (std::string problem = http::proxyProblem(h.proxy); !h.proxy.empty() && !problem.empty())
      fail("fetch.proxy", problem);
    h.caFile = stringAt(f, "ca_file", "fetch.ca_file", h.caFile);
    if (std::string problem = http::caFileProblem(h.caFile); !h.caFile.empty() && !problem.empty())
      fail("fetch.ca_file", problem);
    // robots takes one of two words; any other value fails instead of falling back to "obey".
    const std::string robots = stringAt(f, "robots", "fetch.robots", "obey");
    if (robots != "obey" && robots != "ignore") fail("fetch.robots", "must be \"obey\" or \"ignore\"");
    h.obeyRobots = robots == "obey";
    h.contact = stringAt(f, "contact", "fetch.contact", h.contact);
    // contact is checked whether or not it was given, so the default must pass contactProblem too.
    if (std::string problem = http::contactProblem(h.contact); !problem.empty()) fail("fetch.contact", problem);
  } else {
    // Without a [fetch] table every setting keeps its default, but robots handling is set on
    // explicitly here.
    c.fetch.obeyRobots = true;  // a new site reads robots.txt unless it says otherwise
  }
  // The user agent is always built from the contact, whether or not [fetch] exists.
  c.fetch.userAgent = http::programUserAgent(c.fetch.contact);

  if (const toml::node* collect = t.get("collect")) {
    if (!collect->is_table()) fail("collect", "must be a table");
    const toml::table& r = *collect->as_table();
    for (const auto& [k, v] : r)
      if (k.str() != "resume_hours") fail("collect." + std::string(k.str()), "is not a known key");
    // At most a year: a list older than that is no list to go on with.
    c.resumeHours = static_cast<int>(intAt(r, "resume_hours", "collect.resume_hours", c.resumeHours, 0, 8760));
  }

  if (const toml::node* pages = t.get("page")) {
    // [[page]] sections form an array of tables; a plain [page] table or "page = ..." fails here,
    // which also guarantees that each e.as_table() below is not null.
    if (!pages->is_array_of_tables()) fail("page", "must be written as [[page]] sections");
    size_t i = 0;
    for (const auto& e : *pages->as_array()) {
      HostPage p = parsePage(*e.as_table(), i);
      // findPage only searches pages added so far and ignores case, so a later "/A.asp" after
      // "/a.asp" is reported with the index of the later one.
      if (c.findPage(p.path)) fail("page[" + std::to_string(i) + "].path", "repeats " + p.path);
      for (auto& [name, value] : p.properties) {
        // Only string properties are rewritten; numbers and booleans are kept as they are.
        if (!value.isString()) continue;
        std::string s = value.asString();
        // The substitutions use the resolved connection strings, so a placeholder expands to an
        // absolute path. The default binary compare makes the placeholders case-sensitive.
        s = text::Replace(s, "${collection}", c.collectionDb);
        s = text::Replace(s, "${site}", c.siteDb);
        s = text::Replace(s, "${sql_database}", std::to_string(c.sqlDataBase));
        value = Variant(std::move(s));
      }
      c.pages.push_back(std::move(p));
      ++i;
    }
  }
  return c;
}

SiteConfig loadConfig(const std::string& folder) {
  // The folder is made absolute first so that every path derived from it is absolute too.
  fs::path dir = fs::absolute(folder);
  fs::path file = dir / kConfigFileName;
  // The whole file is read in binary mode and parsed as one string.
  std::ifstream in(file, std::ios::binary);
  if (!in) throw ConfigError("cannot read " + file.string() + " (is this a site folder? create one with: tolvamer init)");
  std::stringstream ss;
  ss << in.rdbuf();
  return parseConfig(ss.str(), dir.string());
}

namespace {

// A TOML basic string.
std::string tomlString(std::string_view v) {
  // Each quote and backslash gets a backslash before it, so a"b is written as "a\"b"; other bytes
  // are copied as they are.
  std::string out = "\"";
  for (char ch : v) {
    if (ch == '"' || ch == '\\') out += '\\';
    out += ch;
  }
  return out + "\"";
}

}  // namespace

std::string defaultConfigText(const std::vector<DefaultHostPage>& pages) {
  // The format line carries the current kSiteFormat, so a new site starts out at this build's
  // format.
  std::string text = R"(# tolvamer site configuration. Paths are relative to this folder.

# The format of this folder: `tolvamer upgrade` (also run by serve and collect) keeps it current.
format = )" + std::to_string(kSiteFormat) + R"(

# Address and port to serve on. Keep 127.0.0.1 unless a proxy in front handles TLS.
listen = "127.0.0.1:8080"
site_root = "site"           # the host site: admin pages, scripts, styles, images
data_folder = "data"         # databases and the administrators' password file; never served
work_folder = "work"         # archives are unpacked here while they are re-packed; never served
password_file = "data/admins"
threads = 256                # pages served at the same time (each on a worker thread of its own)
max_body_bytes = 8388608     # largest accepted form post
session_minutes = 60         # a sign-in lapses after this much idle time

[database]
# SQLite files (relative to this folder), or a PostgreSQL "postgresql://..." URL.
collection = "sqlite:data/collection.db"
site = "sqlite:data/site.db"
sql_database = 0

# With a proxy in front that serves the site over https, mark the sign-in cookie Secure:
# [web]
# secure_cookie = true

# Limits on connections. Requests are read without a worker; a page worker is taken only
# once a request is complete, so a slow client costs a connection, not a thread. A late head
# or body is answered 408, a connection over per_address 429, over max_connections 503.
# Each open connection takes a file descriptor: keep max_connections well under the
# service's LimitNOFILE (32768 in the shipped unit). A proxy in front is named in
# trusted_proxies: it has no per-address limit, and only its X-Forwarded-For is believed.
# The values shown are the defaults.
# [connections]
# header_seconds = 5         # time to send a request head (from connecting, or from the first
#                            # byte of the next request on a kept-alive connection)
# body_seconds = 60          # time to send a form body; also to take each piece of an answer
# idle_seconds = 15          # a kept-alive connection closes after this long without a request
# per_address = 32           # open connections from one client address
# max_connections = 16384    # open connections in all
# stop_grace_seconds = 30    # on SIGTERM, time for running pages to finish and answer
# trusted_proxies = ["127.0.0.1"]

# Where the cache and the sign-ins live: "memory" (this process), or "redis" when several
# `tolvamer serve` processes behind a proxy share them.
# [store]
# kind = "redis"
# url = "redis://127.0.0.1:6379/0"
# prefix = "tolvamer:"

# Remote fetches and file transfers: a connection not made within connect_timeout_ms, or a
# transfer that moves no byte for low_speed_timeout_ms, fails; a downloaded file may not
# exceed max_file_bytes unless the item sets a smaller limit.
# A file download fails once it runs past its deadline: file_deadline_ms, or the time its
# announced size takes at file_deadline_bytes_per_second when that is longer. It also fails
# when, after low_speed_timeout_ms, its average speed is below min_average_bytes_per_second
# (0 turns that check off).
# A fetch that fails for a passing reason (no connection, a timeout, status 429 or 5xx) is
# tried up to `retries` more times, after a pause from backoff_base_ms doubling each time
# (with jitter) up to the cap of backoff_max_ms, which also bounds the wait a server's
# Retry-After asks for. At most max_per_host transfers run at a time to one remote site.
# Without `proxy`, the http_proxy, https_proxy and no_proxy environment variables apply.
# https addresses are fetched only from servers whose certificate the system's store trusts;
# ca_file names a PEM file of further authorities to trust (a private server's own), by its
# absolute path.
# With robots = "obey" a run reads each remote host's robots.txt once and leaves the links
# it disallows to us alone (each is a skipped line of the run's report); its Crawl-delay
# lengthens the pause between two requests to that host. "ignore" fetches every link.
# Either way the pause grows while a host answers slowly or with 429 or 503, and relaxes
# back to the item's own setting as the host recovers. `contact` (a mail address or a web
# page) is named in the user agent, so that a remote administrator knows whom to ask.
# The values shown are the defaults.
# [fetch]
# robots = "obey"
# contact = "mailto:webmaster@example.org"
# connect_timeout_ms = 15000
# low_speed_timeout_ms = 30000
# max_file_bytes = 2147483648
# file_deadline_ms = 600000
# file_deadline_bytes_per_second = 51200
# min_average_bytes_per_second = 1024
# retries = 2
# backoff_base_ms = 1000
# backoff_max_ms = 30000
# max_per_host = 1
# proxy = "http://proxy.example:3128"
# ca_file = "/etc/tolvamer/private-ca.pem"

# A run that ended before its last line (killed, or stopped) is gone on with by the item's
# next run, from its first unhandled line and with the list it had, when it started less than
# resume_hours ago (0: never; `tolvamer collect --restart` and the page's 重新开始 start over).
# [collect]
# resume_hours = 24

# Host pages: each URL path creates a class by ProgID, sets its properties and calls its
# members in order. ${collection}, ${site} and ${sql_database} stand for the values above.
)";
  // Each page is added at the end with hostPageText, in the order given.
  for (const DefaultHostPage& p : pages) text += hostPageText(p);
  return text;
}

std::string hostPageText(const DefaultHostPage& p) {
  std::string text = "\n[[page]]\n";
  text += "path = " + tomlString(p.path) + "\n";
  text += "progid = " + tomlString(p.progid) + "\n";
  text += "title = " + tomlString(p.title) + "\n";
  std::string methods;
  // Methods are joined with ", " between quoted names: {"Init", "Run"} gives methods = ["Init",
  // "Run"].
  for (const std::string& m : p.methods) methods += (methods.empty() ? "" : ", ") + tomlString(m);
  text += "methods = [" + methods + "]\n";
  text += "[page.properties]\n";
  // Property names and values are written as given, unquoted, so each value must already be valid
  // TOML, such as "\"${collection}\"" or 30.
  for (const auto& [name, value] : p.properties) text += name + " = " + value + "\n";
  return text;
}

}  // namespace tv::web
