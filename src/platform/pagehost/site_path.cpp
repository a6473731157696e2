// Server.MapPath's rule, shared by every host.
#include "platform/pagehost/site_path.h"

#include <vector>

namespace tv::page {

namespace {

// Applies the segments of a "/"-separated path to `out`; false when ".." leaves the root.
bool walk(std::string_view path, std::vector<std::string>& out) {
  size_t i = 0;
  while (i <= path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    std::string_view seg = path.substr(i, j - i);
    if (seg == "..") {
      if (out.empty()) return false;
      out.pop_back();
    } else if (!seg.empty() && seg != ".") {
      out.emplace_back(seg);
    }
    i = j + 1;
  }
  return true;
}

}  // namespace

std::string siteFolderOf(std::string_view pagePath) {
  std::string p(pagePath);
  for (char& c : p)
    if (c == '\\') c = '/';
  size_t slash = p.rfind('/');
  if (slash == std::string::npos) return "/";
  p.resize(slash + 1);
  if (p.front() != '/') p.insert(p.begin(), '/');
  return p;
}

std::string mapSitePath(std::string_view siteRoot, std::string_view pagePath, std::string_view path) {
  std::string p(path);
  if (p.find('\0') != std::string::npos) return "";
  for (char& c : p)
    if (c == '\\') c = '/';

  std::vector<std::string> segments;
  if (p.empty() || p.front() != '/') {
    // A bare or relative name lies in the folder of the current page.
    if (!walk(siteFolderOf(pagePath), segments)) return "";
  }
  if (!walk(p, segments)) return "";

  std::string out(siteRoot);
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  for (const auto& s : segments) {
    if (out != "/") out += '/';
    out += s;
  }
  if (!segments.empty() && !p.empty() && p.back() == '/') out += '/';
  return out;
}

}  // namespace tv::page
