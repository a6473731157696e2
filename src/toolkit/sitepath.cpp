// Resolution of the paths the toolkit's file operations are given, confined to the site root.
#include "toolkit/sitepath.h"

#include <vector>

#include "host/context.h"
#include "platform/fs/fs.h"

namespace tv::toolkit {

namespace {

std::string withSlashes(std::string_view path) {
  std::string p(path);
  for (char& c : p)
    if (c == '\\') c = '/';
  return p;
}

// Normalises the part of a physical path below the root; false when ".." leaves the root.
bool normaliseBelowRoot(std::string_view rest, std::string& out) {
  std::vector<std::string_view> segments;
  size_t i = 0;
  while (i <= rest.size()) {
    size_t j = rest.find('/', i);
    if (j == std::string_view::npos) j = rest.size();
    std::string_view seg = rest.substr(i, j - i);
    if (seg == "..") {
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

}  // namespace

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
  if (root.empty() || root == "/") return "";
  bool trailing = !p.empty() && p.back() == '/';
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
  if (!fs::hasWildcard(name)) return resolveSitePath(p);
  std::string folder = fs::folderOf(p);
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
    if (!(c == '/' && !out.empty() && out.back() == '/')) out += c;
  }
  return out;
}

bool createFoldersBelowRoot(const std::string& target) {
  std::string root = siteRoot();
  if (target.empty() || root.empty() || !fs::isDirectory(root)) return false;
  if (fs::isDirectory(target)) return true;
  std::string current = root;
  std::string_view rest = std::string_view(target).substr(root.size());
  size_t i = 0;
  while (i < rest.size()) {
    size_t j = rest.find('/', i);
    if (j == std::string_view::npos) j = rest.size();
    if (j > i) {
      current += '/';
      current += rest.substr(i, j - i);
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
