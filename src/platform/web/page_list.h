// Which of the configured host pages this build can serve: the admin index asks, so a kind
// whose class is not built yet is shown as not available instead of a link that fails.
#pragma once

#include <string>

#include "platform/web/config.h"

namespace tv::web {

// The URL path the admin index reads the list from.
inline constexpr std::string_view kPageListPath = "/admin/pages.json";

// {"pages":[{"path":"/admin/x.asp","title":"…","available":true},…]} in configuration order;
// a page is available when its ProgID names a registered class.
std::string pageListJson(const SiteConfig& config);

}  // namespace tv::web
