// Folder listings and wildcard lookups. Names are matched with fnmatch(3) over a listing of
// the folder; nothing is ever handed to a shell.
#include <algorithm>
#include <dirent.h>
#include <fnmatch.h>

#include "platform/fs/fs.h"

namespace tv::fs {

namespace {

// The pattern in fnmatch's language: only "*" and "?" stay wildcards.
std::string toFnmatch(std::string_view pattern) {
  std::string out;
  out.reserve(pattern.size() + 4);
  for (char c : pattern) {
    if (c == '[' || c == ']' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

}  // namespace

bool hasWildcard(std::string_view text) { return text.find_first_of("*?") != std::string_view::npos; }

bool matchWildcard(std::string_view pattern, std::string_view name) {
  if (pattern == "*.*" || pattern == "*") return true;
  std::string_view p = pattern;
  bool noExtension = false;
  if (p.size() > 1 && p.back() == '.' && p.find_first_not_of('.') != std::string_view::npos) {
    // "name." and "*." stand for names without an extension.
    noExtension = true;
    p.remove_suffix(1);
  }
  if (noExtension && name.find('.') != std::string_view::npos) return false;
  std::string pat = toFnmatch(p);
  std::string subject(name);
  return ::fnmatch(pat.c_str(), subject.c_str(), FNM_CASEFOLD) == 0;
}

std::vector<Entry> list(const std::string& folder) {
  std::vector<Entry> out;
  std::string dir = folder.empty() ? std::string(".") : folder;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return out;
  std::string prefix = dir.back() == '/' ? dir : dir + "/";
  if (folder.empty()) prefix.clear();
  while (struct dirent* de = ::readdir(d)) {
    std::string name = de->d_name;
    if (name == "." || name == "..") continue;
    std::string path = prefix + name;
    if (auto e = stat(path)) {
      out.push_back(std::move(*e));
    } else {
      // A dangling link or an entry that vanished meanwhile still has a name.
      Entry bare;
      bare.name = name;
      bare.path = path;
      out.push_back(std::move(bare));
    }
  }
  ::closedir(d);
  std::sort(out.begin(), out.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
  return out;
}

std::vector<Entry> find(const std::string& pathPattern) {
  std::vector<Entry> out;
  if (pathPattern.empty()) return out;
  std::string folder = folderOf(pathPattern);
  std::string pattern = fileNameOf(pathPattern);
  if (hasWildcard(folder) || pattern.empty()) return out;
  if (!hasWildcard(pattern)) {
    if (auto e = stat(pathPattern)) out.push_back(std::move(*e));
    return out;
  }
  for (auto& e : list(folder))
    if (matchWildcard(pattern, e.name)) out.push_back(std::move(e));
  return out;
}

std::optional<Entry> findFirst(const std::string& pathPattern) {
  auto all = find(pathPattern);
  if (all.empty()) return std::nullopt;
  return std::move(all.front());
}

}  // namespace tv::fs
