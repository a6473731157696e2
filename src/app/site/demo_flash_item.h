// The ready demo media item of a new site and the media settings it starts with: the item
// collects the offline media site shipped in site/demo/flash/ (a list with thumbnails, detail
// pages and .swf files), which the site's own web host serves, so a first media run needs no
// network either.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

#include "platform/web/config.h"

namespace tv::app {

// The item's name in the media item list.
inline constexpr std::string_view kDemoFlashItemName = "演示：本地动画站";
// Where the demo media site lies below the site root, as a URL path.
inline constexpr std::string_view kDemoFlashPath = "/demo/flash/";

// The address the demo media site is reached at ("http://127.0.0.1:8080/demo/flash/").
std::string demoFlashUrl(const web::SiteConfig& config);

// The list rule string (FindListCode) as step 2 stores it: ten values then eleven "0",
// twenty-one fields; thumbnails are cut beside the links.
std::string demoFlashListRules();
// The page rule string (FindInfoCode) as step 3 stores it: thirty-three values then ten
// "0", forty-three fields.
std::string demoFlashPageRules();

// Rewrites the media settings row (QX_FlashConfig, id 1): downloads on with the speed line
// and the bar, .swf and the other media types allowed. Throws std::runtime_error when the
// database refuses the update or the row is missing.
void writeFlashSettings(const web::SiteConfig& config);

// Inserts the demo media item (channel 5, automatic classes, downloads into
// /flash/UploadFile/, Flash show mode) pointing at demoFlashUrl(config), and returns its
// ItemID. Throws std::runtime_error (nothing inserted) when the demo media site is missing
// or the database refuses the row.
int32_t addDemoFlashItem(const web::SiteConfig& config);

// What `tolvamer init` does for media after making the site folder dir: the settings and
// the demo item, with a line about it on out; a failure is told on err and leaves the site
// as it is. Returns the ItemID, or 0 when none was added.
int32_t addDemoFlashItemToSite(const std::string& dir, std::ostream& out, std::ostream& err);

}  // namespace tv::app
