// Where the toolkit's file operations may act: physical paths inside the site root are taken
// as they are, every other path is a site path mapped with the page's Server.MapPath, and
// nothing resolves to a place outside the site root.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/fs/fs.h"

namespace tv::toolkit {

// The physical site root (Server.MapPath("/") of this thread's page context) without a
// trailing "/"; "" when there is no Server or it maps nothing.
std::string siteRoot();

// The physical path of path: "\" is read as "/"; a path that already lies inside the site
// root is normalised lexically ("." and ".." resolved, doubled "/" collapsed), any other path
// is mapped with Server.MapPath. A trailing "/" is kept. "" when the path climbs out of the
// site root, when there is no page context, or when it cannot be mapped.
std::string resolveSitePath(std::string_view path);

// Like resolveSitePath, for a path whose last part may hold the wildcards "*" and "?": the
// folder part is resolved and the last part is kept as it is. "" when refused.
std::string resolveSitePattern(std::string_view path);

// "\" read as "/" and doubled separators collapsed, as every path member first does.
std::string normaliseSeparators(std::string_view path);

// The program's work folder, outside the served tree: archives are unpacked there while they
// are re-packed, so nothing unpacked is ever served from the site's address. The commands set
// it from the site's configuration before anything runs; until then (a host without one) it
// is a private folder made on first use in the system's temporary folder. Absolute, without
// a trailing "/"; "" when no folder can be had.
void setWorkFolder(const std::string& folder);
std::string workFolder();

// Where below the work folder the site path (or physical path inside the site) `path` has its
// counterpart: the path it maps to, moved from the site root to the work folder
// ("UpzipFile/temp1" from /admin/ becomes <work>/admin/UpzipFile/temp1). A path that already
// lies inside the work folder stays as it is. A trailing "/" is kept. "" when the path is
// refused (see resolveSitePath) or no work folder can be had.
std::string workPathOf(std::string_view path);

// resolveSitePath, except that a physical path inside the work folder is taken as it is
// (normalised, and never climbing out of it): for the operations the re-packer runs there.
std::string resolveSiteOrWorkPath(std::string_view path);

// Creates the missing folders of target (a resolved physical path) below the site root, never
// the root itself; true when target is a folder afterwards.
bool createFoldersBelowRoot(const std::string& target);

// The entries of one kind (folders or files) that a path whose last part may hold wildcards
// names, never the site root itself; nothing when the path is refused.
std::vector<fs::Entry> matchingEntries(const std::string& path, bool folders);

}  // namespace tv::toolkit
