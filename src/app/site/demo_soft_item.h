// The ready demo software item of a new site and the software settings a Linux site starts
// with: the item collects the offline software site shipped in site/demo/soft/, which the
// site's own web host serves, so a first software run needs no network either.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

#include "platform/web/config.h"

namespace tv::app {

// The item's name in the software item list.
inline constexpr std::string_view kDemoSoftItemName = "演示：本地软件站";
// Where the demo software site lies below the site root, as a URL path.
inline constexpr std::string_view kDemoSoftPath = "/demo/soft/";

// The address the demo software site is reached at when the site is served with this
// configuration ("http://127.0.0.1:8080/demo/soft/"); the same rules as demoNewsUrl.
std::string demoSoftUrl(const web::SiteConfig& config);

// The demo item's list rule string (FindListCode) as the wizard's step 2 stores it: six
// values then nine "0", fifteen fields joined by "$$$".
std::string demoSoftListRules();
// Its page rule string (FindInfoCode) as step 3 stores it: forty values then thirteen "0",
// fifty-three fields. Markers fit the pages of site/demo/soft/; pair 38/39 (the version)
// holds "{@SoftName}", which the capture replaces with the name it cut.
std::string demoSoftPageRules();

// Rewrites the settings row (QX_SoftConfig, id 1) for this platform: downloads on (not the
// download test), zip re-packing (ZipMode 1), and the download, readme and archiver-note
// folders inside the site ("/soft/..."). Throws std::runtime_error when the database
// refuses the update or the row is missing.
void writeSoftSettings(const web::SiteConfig& config);

// Inserts the demo software item (channel 2, automatic classes, downloads with re-packing,
// detail pages that link either the files or a separate download page) into QX_SoftItem,
// pointing at demoSoftUrl(config), and returns its ItemID. Throws std::runtime_error
// (nothing inserted) when the demo software site is missing or the database refuses the row.
int32_t addDemoSoftItem(const web::SiteConfig& config);

// What `tolvamer init` does for software after making the site folder dir: writes the
// settings row and adds the demo item, printing a line about it to out; when either fails,
// says why on err and leaves the site as it is. Returns the ItemID, or 0 when none was added.
int32_t addDemoSoftItemToSite(const std::string& dir, std::ostream& out, std::ostream& err);

}  // namespace tv::app
