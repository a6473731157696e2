// Which files of the site folder may be downloaded, and as what type. The configuration,
// the databases, the account file, the runs' .dat list files, dotfiles and anything outside
// the site root are never served.
#pragma once

#include <string>
#include <string_view>

#include "platform/web/config.h"

namespace tv::web {

// The Content-Type of a file name (text types carry charset=utf-8, except .shtml pages,
// which keep whatever charset their meta tag names);
// "application/octet-stream" for an unknown extension.
std::string mimeTypeOf(std::string_view fileName);

// True for a file name that must never be served (by its name or extension).
bool isPrivateFile(std::string_view fileName);

struct StaticTarget {
  enum Kind { File, Forbidden, NotFound, AddSlash } kind = NotFound;
  std::string physical;  // for File: the file to send
};

// Resolves a decoded URL path to a file below the site root: a folder gives its
// index.html, a folder without a trailing "/" asks for one (AddSlash).
StaticTarget resolveStatic(const SiteConfig& config, std::string_view urlPath);

}  // namespace tv::web
