// The site configuration (tolvamer.toml in the site folder): where to listen, the site and
// data folders, the two connection strings, the threads and limits, the limits of remote
// fetches, and the host pages, each a URL path served by creating a class by ProgID and
// calling its members by name.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/automation/variant.h"
#include "platform/http/http.h"

namespace tv::web {

// The name of the configuration file inside a site folder.
inline constexpr std::string_view kConfigFileName = "tolvamer.toml";

// The format of the site folders this build makes and reads: the top-level key `format` of
// tolvamer.toml (a folder without it is of format 1, as the first builds made them). A folder of
// a newer format is refused; an older one is brought up to date by `tolvamer upgrade`.
inline constexpr int kSiteFormat = 3;

// A configuration that cannot be used; the message names the key at fault.
class ConfigError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One host page: which class a URL creates, what it sets and what it calls.
struct HostPage {
  std::string path;    // URL path ("/admin/Admin_ArticleGather.asp")
  std::string progid;  // class to create ("Tolvamer.NewsCollection")
  std::string title;   // the browser's title of the page
  // Properties set in order before the calls; "${collection}", "${site}" and
  // "${sql_database}" inside string values stand for the configured values.
  std::vector<std::pair<std::string, Variant>> properties;
  std::vector<std::string> methods;  // members called in order
};

struct SiteConfig {
  std::string folder;        // the site folder (holds the configuration), absolute
  int format = 1;            // the site folder's format (key `format`; 1 when absent)
  std::string listenHost = "127.0.0.1";
  int listenPort = 8080;     // 0: any free port
  std::string siteRoot;      // physical folder served as "/", absolute
  std::string dataFolder;    // databases and account file, absolute, never served
  std::string workFolder;    // archives unpacked while re-packed, absolute, outside siteRoot
  std::string collectionDb;  // connection string of the collection database (absolute)
  std::string siteDb;        // connection string of the site database (absolute)
  int sqlDataBase = 0;       // the dialect flag handed to the classes
  std::string passwordFile;  // administrators' names and password hashes, absolute
  int threads = 256;               // page workers: requests served at once (reading one holds none)
  size_t maxBodyBytes = 8u << 20;  // largest accepted request body
  int sessionMinutes = 60;         // idle time after which a sign-in lapses
  bool secureCookie = false;       // [web] secure_cookie: browsers reach the site over https only
  // Where the Application store and the sessions live: "memory" (this process) or "redis"
  // (shared by several server processes, at storeUrl, every key under storePrefix).
  std::string storeKind = "memory";
  std::string storeUrl = "redis://127.0.0.1:6379/0";
  std::string storePrefix = "tolvamer:";
  // Connection limits: the time a connection has for its request head (from connecting, or
  // from the first byte of a keep-alive request) and for a form body (also for taking each
  // piece of an answer), how long a keep-alive connection may wait idle, the open
  // connections one client address may have, and the open connections in all.
  int headerTimeoutMs = 5000;
  int bodyTimeoutMs = 60000;
  int idleTimeoutMs = 15000;
  int connectionsPerAddress = 32;
  int maxConnections = 16384;
  // Proxies in front: their connections have no per-address limit, and only from them is
  // the client address taken from X-Forwarded-For.
  std::vector<std::string> trustedProxies;
  // How long a stop waits for running pages to finish and deliver their answers.
  int stopGraceMs = 30000;
  // Limits of remote fetches and file transfers ([fetch]): the connect and low-speed
  // timeouts, the largest file a transfer takes when the caller sets no smaller limit, the
  // retries and their pauses, the transfers at a time per host and the proxy.
  // The rest keeps http::Settings' defaults. The commands put it in force with
  // http::setSettings before they run anything.
  http::Settings fetch;
  // How old, in hours, an item's unfinished run may be for its next run to go on with it
  // ([collect] resume_hours; 0: never).
  int resumeHours = 24;
  std::vector<HostPage> pages;
  // URL paths of folders whose files came from elsewhere ("/soft/UploadFile/"): what the
  // collection runs and uploads store. Their files are served so that they cannot act as
  // pages of the site (see resolveStatic). Not read from the file: the caller, which knows
  // what writes where, fills it in.
  std::vector<std::string> untrustedFolders;
  // The "action" values (lower case, "" for none) whose host pages only show something: a
  // GET of one may come from another site's link and may be returned to after sign-in. Not
  // read from the file: the caller hands in the list its pages' dispatcher keeps. Empty: every
  // host-page request is treated as one that may change data.
  std::vector<std::string> pageViewActions;

  // The host page of a URL path (letter case ignored), or null.
  const HostPage* findPage(std::string_view path) const;
  // "http://host:port/" for printing.
  std::string url() const;
};

// Reads and checks <folder>/tolvamer.toml. Relative paths and SQLite connection strings are
// taken relative to the folder. Throws ConfigError naming the key at fault.
SiteConfig loadConfig(const std::string& folder);
// The same for configuration text (tests); folder must be absolute.
SiteConfig parseConfig(std::string_view text, const std::string& folder);

// Sets c.listenHost and c.listenPort from "host:port", "[v6]:port" or a bare port (on
// loopback). Throws std::invalid_argument saying what the value must look like.
void setListenAddress(SiteConfig& c, std::string_view listen);

// A connection string with a relative SQLite file made absolute against folder; other
// forms (PostgreSQL) come back unchanged.
std::string absoluteConnectionString(std::string_view connectionString, const std::string& folder);

// A host page of a new site: the URL path, the class it creates, the page title, the members
// it calls in order and its properties, each written as a TOML value ("\"${site}\"", "0").
struct DefaultHostPage {
  std::string path;
  std::string progid;
  std::string title;
  std::vector<std::string> methods;
  std::vector<std::pair<std::string, std::string>> properties;
};

// The [[page]] section of one host page, as `tolvamer init` writes it.
std::string hostPageText(const DefaultHostPage& page);

// The configuration `tolvamer init` writes: the defaults and one [[page]] for each host page
// given (the application knows which classes it has; this layer does not).
std::string defaultConfigText(const std::vector<DefaultHostPage>& pages);

}  // namespace tv::web
