// Which files of the site folder may be downloaded, and as what type.
#include "platform/web/static_files.h"

#include <algorithm>
#include <filesystem>
#include <map>

#include "platform/text/strings.h"
#include "platform/web/request_guard.h"

namespace tv::web {

namespace fs = std::filesystem;

namespace {

// Lower-cased text after the last dot of the last path segment, or empty when that segment has no
// dot: "img.v2/Logo.PNG" gives "png", "docs.v1/README" gives "", and ".htaccess" gives "htaccess".
std::string extensionOf(std::string_view name) {
  size_t slash = name.find_last_of('/');
  std::string_view base = slash == std::string_view::npos ? name : name.substr(slash + 1);
  size_t dot = base.rfind('.');
  return dot == std::string_view::npos ? "" : text::LCase(base.substr(dot + 1));
}

// Compares whole path elements, not characters, so "/srv/site" does not contain "/srv/sitex/a"; a
// child equal to the parent counts as inside.
bool isInside(const fs::path& child, const fs::path& parent) {
  auto c = child.begin();
  for (auto p = parent.begin(); p != parent.end(); ++p, ++c) {
    if (p->empty()) continue;  // a trailing separator
    if (c == child.end() || *c != *p) return false;
  }
  return true;
}

}  // namespace

std::string mimeTypeOf(std::string_view fileName) {
  static const std::map<std::string, std::string> types{
      {"html", "text/html; charset=utf-8"}, {"htm", "text/html; charset=utf-8"},
      // Pages kept in their own legacy charset (the demo news site is GB2312) go out without
      // one, so the page's meta tag, or a collecting item's Encoding, decides.
      {"shtml", "text/html"},
      {"css", "text/css; charset=utf-8"},   {"js", "text/javascript; charset=utf-8"},
      {"txt", "text/plain; charset=utf-8"}, {"xml", "application/xml"},
      {"json", "application/json"},         {"gif", "image/gif"},
      {"png", "image/png"},                 {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},               {"bmp", "image/bmp"},
      {"webp", "image/webp"},               {"svg", "image/svg+xml"},
      {"ico", "image/x-icon"},              {"swf", "application/x-shockwave-flash"},
      {"zip", "application/zip"},           {"rar", "application/vnd.rar"},
      {"7z", "application/x-7z-compressed"}, {"pdf", "application/pdf"},
      {"mp3", "audio/mpeg"},                {"mp4", "video/mp4"},
      {"flv", "video/x-flv"},               {"woff", "font/woff"},
      {"woff2", "font/woff2"}};
  // The extension is lower-cased before the lookup, so "Photo.JPG" finds image/jpeg.
  auto it = types.find(extensionOf(fileName));
  return it == types.end() ? "application/octet-stream" : it->second;
}

bool isPrivateFile(std::string_view fileName) {
  size_t slash = fileName.find_last_of('/');
  std::string base = text::LCase(slash == std::string_view::npos ? fileName : fileName.substr(slash + 1));
  // An empty base (a name ending in "/") and any dotfile count as private.
  if (base.empty() || base[0] == '.') return true;
  // The suffixes catch a database's companion files: "site.db-wal" has the extension "db-wal",
  // which the extension list below would not match.
  if (base == "admins" || base.ends_with("-wal") || base.ends_with("-shm") || base.ends_with("-journal")) return true;
  static const char* const kPrivate[] = {"dat", "toml", "db",  "sqlite", "sqlite3", "mdb", "ldb",    "ini", "log",
                                         "bak", "asp",  "asa", "inc",    "conf",    "tmp", "passwd", "sql"};
  std::string ext = extensionOf(base);
  for (const char* p : kPrivate)
    if (ext == p) return true;
  return false;
}

StaticTarget resolveStatic(const SiteConfig& config, std::string_view urlPath) {
  std::string path(urlPath);
  // Anything but a path starting with "/" and free of NUL and backslash is NotFound before the
  // disk is touched.
  if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos || path.find('\\') != std::string::npos)
    return {StaticTarget::NotFound, ""};
  // No segment may climb, and none may be hidden.
  size_t i = 1;
  // Starts after the leading "/" and runs until i passes the end, so the last segment is checked
  // too, even an empty one after a trailing slash; ".." is tested before the dot rule, so
  // "/a/../b" is NotFound and "/a/.git/x" is Forbidden.
  while (i <= path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string::npos) j = path.size();
    std::string_view seg(path.data() + i, j - i);
    if (seg == "..") return {StaticTarget::NotFound, ""};
    if (!seg.empty() && seg.front() == '.') return {StaticTarget::Forbidden, ""};
    i = j + 1;
  }

  std::error_code ec;
  // The root is made canonical so the containment tests below compare resolved paths; a root that
  // cannot be resolved serves nothing.
  fs::path root = fs::canonical(config.siteRoot, ec);
  if (ec) return {StaticTarget::NotFound, ""};
  // The leading "/" is dropped because appending an absolute path to a std::filesystem path
  // replaces it instead of extending it.
  fs::path target = fs::path(config.siteRoot) / path.substr(1);
  fs::file_status st = fs::status(target, ec);
  if (ec || !fs::exists(st)) return {StaticTarget::NotFound, ""};
  if (fs::is_directory(st)) {
    // A folder requested as "/docs" gets AddSlash; only "/docs/" is served, from its index.html.
    if (path.back() != '/') return {StaticTarget::AddSlash, ""};
    target /= "index.html";
    st = fs::status(target, ec);
    if (ec || !fs::is_regular_file(st)) return {StaticTarget::NotFound, ""};
  }
  // Anything that exists but is not a regular file, such as a device or a pipe, is NotFound.
  if (!fs::is_regular_file(st)) return {StaticTarget::NotFound, ""};

  // Through symbolic links, the file must still lie below the site root, and never in the
  // data folder or be the configuration.
  fs::path real = fs::canonical(target, ec);
  // canonical follows symbolic links, so a link inside the site that points outside it is
  // Forbidden.
  if (ec || !isInside(real, root)) return {StaticTarget::Forbidden, ""};
  // weakly_canonical accepts a data folder that does not exist yet; when it fails, this check is
  // skipped.
  fs::path data = fs::weakly_canonical(config.dataFolder, ec);
  if (!ec && isInside(real, data)) return {StaticTarget::Forbidden, ""};
  // Both names are checked: the resolved one catches an innocent-looking link to a database, the
  // requested one a private-looking name linked to an ordinary file.
  if (isPrivateFile(real.string()) || isPrivateFile(target.string())) return {StaticTarget::Forbidden, ""};
  StaticTarget found{StaticTarget::File, real.string()};
  for (const std::string& folder : config.untrustedFolders) {
    // Configured folders may use backslashes and leading slashes, as in "\UploadFile\"; both are
    // normalised so the folder joins below the site root.
    std::string relative = text::Replace(folder, "\\", "/");
    while (!relative.empty() && relative.front() == '/') relative.erase(0, 1);
    fs::path physical = fs::weakly_canonical(fs::path(config.siteRoot) / relative, ec);
    if (!ec && physical.filename().empty()) physical = physical.parent_path();  // "…/UploadFile/"
    // A folder that names the whole site (or climbs out of it) would sandbox the site's own pages.
    if (ec || relative.empty() || physical == root || !isInside(physical, root)) continue;
    if (isInside(real, physical)) {
      found.untrusted = true;
      break;
    }
  }
  return found;
}

namespace {

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// A run of decimal digits that fits 64 bits.
bool decimal(std::string_view s, std::uint64_t& value) {
  // At most 19 digits keeps the value below 10^19, which fits in 64 bits.
  if (s.empty() || s.size() > 19) return false;
  value = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return true;
}

}  // namespace

ByteRange byteRangeOf(std::string_view rangeHeader, std::uint64_t size) {
  std::string_view h = trimmed(rangeHeader);
  size_t eq = h.find('=');
  // The default ByteRange is Whole, so each bare return of {} sends the whole file; the unit is
  // matched without regard to letter case.
  if (eq == std::string_view::npos || !text::EqualsNoCase(trimmed(h.substr(0, eq)), "bytes")) return {};
  std::string_view spec = trimmed(h.substr(eq + 1));
  // A comma means several ranges, which are not served; the whole file goes out instead.
  if (spec.find(',') != std::string_view::npos) return {};
  size_t dash = spec.find('-');
  if (dash == std::string_view::npos) return {};
  std::string_view from = trimmed(spec.substr(0, dash)), to = trimmed(spec.substr(dash + 1));
  std::uint64_t first = 0, last = 0;
  if (from.empty()) {  // the last bytes
    if (!decimal(to, last)) return {};
    // Suffix ranges: "bytes=-100" of 1000 bytes gives 900-999 and "bytes=-5000" gives 0-999
    // through the min; a zero-byte suffix or an empty file is Unsatisfiable.
    if (last == 0 || size == 0) return {ByteRange::Unsatisfiable};
    return {ByteRange::Part, size - std::min(last, size), size - 1};
  }
  if (!decimal(from, first)) return {};
  if (to.empty()) {
    last = size == 0 ? 0 : size - 1;
  } else {
    // An end before the start makes the header invalid, so it is ignored rather than refused.
    if (!decimal(to, last) || last < first) return {};
    // The end is clamped to the last byte: "bytes=500-9999" of 1000 bytes gives 500-999.
    last = std::min(last, size == 0 ? 0 : size - 1);
  }
  // Also covers any start on an empty file: with size 0, "bytes=0-" is Unsatisfiable.
  if (first >= size) return {ByteRange::Unsatisfiable};
  return {ByteRange::Part, first, last};
}

bool isActiveDocument(std::string_view fileName) {
  static const char* const kActive[] = {"html", "htm", "shtml", "xhtml", "xht", "svg", "svgz",
                                        "xml",  "xsl", "xslt",  "mht",   "mhtml"};
  const std::string ext = extensionOf(fileName);
  for (const char* a : kActive)
    if (ext == a) return true;
  return false;
}

std::vector<std::pair<std::string, std::string>> untrustedFileHeaderList(std::string_view fileName) {
  // What raw.githubusercontent.com sends for files of others: a picture or a text still
  // shows, but nothing in the file runs, and a page opened from here has no site origin.
  std::vector<std::pair<std::string, std::string>> out{
      {"Content-Security-Policy", "default-src 'none'; style-src 'unsafe-inline'; sandbox"},
      {"X-Content-Type-Options", "nosniff"}};
  if (isActiveDocument(fileName)) out.emplace_back("Content-Disposition", "attachment");
  return out;
}

std::string untrustedFileHeaders(std::string_view fileName) {
  const auto own = untrustedFileHeaderList(fileName);
  std::string out;
  // A site security header is dropped when the sandbox list has one of the same name, compared
  // without letter case, so each name is sent once; the sandbox headers follow.
  for (const auto& [k, v] : securityHeaders()) {
    bool replaced = false;
    for (const auto& o : own) replaced = replaced || text::EqualsNoCase(k, o.first);
    if (!replaced) out += k + ": " + v + "\r\n";
  }
  for (const auto& [k, v] : own) out += k + ": " + v + "\r\n";
  return out;
}

}  // namespace tv::web
