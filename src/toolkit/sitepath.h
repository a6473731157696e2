// Where the toolkit's file operations may act: physical paths inside the site root are taken
// as they are, every other path is a site path mapped with the page's Server.MapPath, and
// nothing resolves to a place outside the site root.
#pragma once

#include <string>
#include <string_view>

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

}  // namespace tv::toolkit
