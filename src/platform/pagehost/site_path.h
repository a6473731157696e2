// Server.MapPath's rule, shared by every host: site paths to physical paths below one root.
#pragma once

#include <string>
#include <string_view>

namespace tv::page {

// The physical path of `path` below the physical folder `siteRoot`. `path` is a site path
// ("/a/b"), "/" (the root itself), or a relative name resolved in the folder of the current
// page `pagePath` (a site path such as "/admin/page.asp"). "\" is read as "/"; "." and ".."
// segments are resolved; a trailing "/" is kept. A path that climbs above the root, or holds
// a NUL byte, is refused: the result is "".
std::string mapSitePath(std::string_view siteRoot, std::string_view pagePath, std::string_view path);

// The site folder of a page path: "/admin/page.asp" gives "/admin/", "" gives "/".
std::string siteFolderOf(std::string_view pagePath);

}  // namespace tv::page
