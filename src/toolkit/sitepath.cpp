// Resolution of the paths the toolkit's file operations are given, confined to the site root.
#include "toolkit/sitepath.h"

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <vector>

#include "host/context.h"
#include "platform/fs/fs.h"

namespace tv::toolkit {

namespace {

// Backslashes become "/" so that every later prefix test and split sees one separator: "a\b" gives
// "a/b".
std::string withSlashes(std::string_view path) {
  std::string p(path);
  for (char& c : p)
    if (c == '\\') c = '/';
  return p;
}

// Normalises the part of a physical path below the root; false when ".." leaves the root.
bool normaliseBelowRoot(std::string_view rest, std::string& out) {
  // Appends "/seg" for each kept segment to out, which callers preload with the base folder: rest
  // "/a/./b/../c" adds "/a/c". The segments are views into rest, so rest must outlive the loop.
  std::vector<std::string_view> segments;
  size_t i = 0;
  // "<=" makes the piece after the last "/" (or an empty rest) be looked at once; i = j + 1 then
  // passes the size and ends the loop.
  while (i <= rest.size()) {
    size_t j = rest.find('/', i);
    if (j == std::string_view::npos) j = rest.size();
    std::string_view seg = rest.substr(i, j - i);
    if (seg == "..") {
      // A ".." with nothing left to drop would climb above the base in out, so the whole path is
      // refused.
      if (segments.empty()) return false;
      segments.pop_back();
    } else if (!seg.empty() && seg != ".") {
      segments.push_back(seg);
    }
    i = j + 1;
  }
  for (auto seg : segments) {
    out += '/';
    out += seg;
  }
  return true;
}

// The work folder the commands set, or the private one made when none was set.
struct WorkFolderState {
  // Both strings are read and written under this lock by setWorkFolder, workFolder and
  // knownWorkFolder.
  std::mutex mutex;
  std::string configured;
  std::string made;  // private, removed when the process ends
};

WorkFolderState& workState() {
  // A function-local static is built on first use.
  static WorkFolderState state;
  return state;
}

void removeMadeWorkFolder() {
  std::error_code ignored;
  if (!workState().made.empty()) std::filesystem::remove_all(workState().made, ignored);
}

}  // namespace

void setWorkFolder(const std::string& folder) {
  std::string f = withSlashes(folder);
  while (f.size() > 1 && f.back() == '/') f.pop_back();
  std::lock_guard lock(workState().mutex);
  workState().configured = f;
}

std::string workFolder() {
  WorkFolderState& s = workState();
  std::lock_guard lock(s.mutex);
  // A configured folder wins even over one made earlier. The made folder is still removed at exit.
  if (!s.configured.empty()) return s.configured;
  if (s.made.empty()) {
    const char* tmp = std::getenv("TMPDIR");
    // TMPDIR counts only when it is absolute. mkdtemp rewrites the six X's in place, so pattern
    // then holds the created path.
    std::string pattern = std::string(tmp && *tmp == '/' ? tmp : "/tmp") + "/tolvamer-work.XXXXXX";
    // On failure made stays empty, so the next call tries again.
    if (::mkdtemp(pattern.data()) == nullptr) return "";
    s.made = pattern;
    // The handler is registered once, because made is set only once.
    std::atexit(removeMadeWorkFolder);
  }
  return s.made;
}

namespace {

// The work folder when one is set or made already; never makes one.
std::string knownWorkFolder() {
  WorkFolderState& s = workState();
  std::lock_guard lock(s.mutex);
  return s.configured.empty() ? s.made : s.configured;
}

}  // namespace

std::string resolveSiteOrWorkPath(std::string_view path) {
  // This lookup never creates a temporary folder just to resolve a path.
  const std::string work = knownWorkFolder();
  std::string p = withSlashes(path);
  // Testing against work + "/" keeps "/w2/x" from counting as inside "/w".
  if (work.empty() || work == "/" || p.find('\0') != std::string::npos || (p != work && p.rfind(work + "/", 0) != 0))
    return resolveSitePath(path);
  const bool trailing = !p.empty() && p.back() == '/';
  std::string out = work;
  // With work "/tmp/w" and p "/tmp/w/a/../b/", rest "/a/../b/" gives "/tmp/w/b", and the trailing
  // "/" is restored below.
  if (!normaliseBelowRoot(std::string_view(p).substr(work.size()), out)) return "";
  if (trailing && out != work) out += '/';
  return out;
}

std::string workPathOf(std::string_view path) {
  // Unlike resolveSiteOrWorkPath, this call may create the private work folder.
  const std::string work = workFolder();
  if (work.empty() || work == "/") return "";
  std::string p = withSlashes(path);
  if (p.find('\0') != std::string::npos) return "";
  const bool trailing = !p.empty() && p.back() == '/';
  std::string out = work;
  if (p == work || p.rfind(work + "/", 0) == 0) {
    if (!normaliseBelowRoot(std::string_view(p).substr(work.size()), out)) return "";
  } else {
    // With root "/srv/site", a path resolved to "/srv/site/admin/x" is moved to "<work>/admin/x".
    const std::string physical = resolveSitePath(p);
    const std::string root = siteRoot();
    if (physical.empty() || root.empty()) return "";
    if (!normaliseBelowRoot(std::string_view(physical).substr(root.size()), out)) return "";
  }
  if (trailing && out != work) out += '/';
  return out;
}

std::string siteRoot() {
  const auto& server = host::pageContext().Server;
  if (!server) return "";
  std::string root = server->MapPath("/");
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  return root;
}

std::string resolveSitePath(std::string_view path) {
  const auto& server = host::pageContext().Server;
  if (!server) return "";
  std::string p = withSlashes(path);
  if (p.find('\0') != std::string::npos) return "";
  std::string root = siteRoot();
  // A root of "/" would make every absolute path count as inside it, so nothing resolves.
  if (root.empty() || root == "/") return "";
  bool trailing = !p.empty() && p.back() == '/';
  // A physical path already under the root is normalised lexically, without MapPath.
  if (p == root || p.rfind(root + "/", 0) == 0) {
    std::string out = root;
    if (!normaliseBelowRoot(std::string_view(p).substr(root.size()), out)) return "";
    if (trailing && out != root) out += '/';
    return out;
  }
  std::string mapped = server->MapPath(p);
  if (mapped.empty()) return "";
  // A host's mapping is trusted to stay below the root, but a file operation is not the place
  // to find out it did not.
  if (mapped != root && mapped.rfind(root + "/", 0) != 0) return "";
  return mapped;
}

std::string resolveSitePattern(std::string_view path) {
  std::string p = withSlashes(path);
  std::string name = fs::fileNameOf(p);
  // Only the last part may hold wildcards. A path without one resolves as it is.
  if (!fs::hasWildcard(name)) return resolveSitePath(p);
  std::string folder = fs::folderOf(p);
  // A bare pattern such as "*.jpg" has its folder resolved from ".".
  std::string resolved = resolveSitePath(folder.empty() ? std::string(".") : folder);
  if (resolved.empty()) return "";
  while (resolved.size() > 1 && resolved.back() == '/') resolved.pop_back();
  return resolved + "/" + name;
}

std::string normaliseSeparators(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  for (char c : path) {
    if (c == '\\') c = '/';
    // A "/" right after a written "/" is skipped: "a\\b//c" gives "a/b/c".
    if (!(c == '/' && !out.empty() && out.back() == '/')) out += c;
  }
  return out;
}

bool createFoldersBelowRoot(const std::string& target) {
  std::string root = siteRoot();
  if (target.empty() || root.empty() || !fs::isDirectory(root)) return false;
  if (fs::isDirectory(target)) return true;
  std::string current = root;
  // target must begin with the root, as resolved paths do.
  std::string_view rest = std::string_view(target).substr(root.size());
  size_t i = 0;
  while (i < rest.size()) {
    size_t j = rest.find('/', i);
    if (j == std::string_view::npos) j = rest.size();
    // Empty pieces from a leading or doubled "/" are skipped.
    if (j > i) {
      current += '/';
      current += rest.substr(i, j - i);
      // Creation starts below the root, so the root itself is never made.
      if (!fs::isDirectory(current) && !fs::createDirectory(current)) return false;
    }
    i = j + 1;
  }
  return fs::isDirectory(target);
}

std::vector<fs::Entry> matchingEntries(const std::string& path, bool folders) {
  std::string pattern = resolveSitePattern(path);
  std::vector<fs::Entry> out;
  if (pattern.empty()) return out;
  std::string root = siteRoot();
  for (auto& e : fs::find(pattern)) {
    std::string p = e.path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    if (e.isDirectory == folders && p != root) out.push_back(std::move(e));
  }
  return out;
}

}  // namespace tv::toolkit
