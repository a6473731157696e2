// The ready demo article item of a new site: it collects the offline news site shipped in
// site/demo/news/, which the site's own web host serves, so a first run needs no network.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/automation/variant.h"

#include "platform/web/config.h"

namespace tv::app {

// The item's name in the item list.
inline constexpr std::string_view kDemoItemName = "演示：本地新闻站";
// Where the demo news site lies below the site root, as a URL path.
inline constexpr std::string_view kDemoNewsPath = "/demo/news/";

// The address a browser or a run reaches the demo news site at when the site is served with
// this configuration ("http://127.0.0.1:8080/demo/news/"); a wildcard listen address is
// reached through loopback. Throws std::runtime_error when the port is not fixed (0).
std::string demoNewsUrl(const web::SiteConfig& config);

// Inserts the demo item (channel 1, automatic classes, paged list, paged articles, copied
// pictures, filters) into the collection database, pointing at demoNewsUrl(config), and
// returns its ItemID. Throws std::runtime_error (nothing inserted) when the demo news site
// is missing from the site root or the database refuses the row.
int32_t addDemoItem(const web::SiteConfig& config);

// Runs insertSql with params on the collection database in a transaction and returns
// SELECT MAX(ItemID) of itemTable, the new row's ItemID. Throws std::runtime_error starting
// with what (nothing inserted) when the database refuses the row.
int32_t insertItemRow(const std::string& collectionDb, std::string_view itemTable, std::string_view insertSql,
                      const std::vector<Variant>& params, std::string_view what);

// What `tolvamer init` does after making the site folder dir: adds the demo item and prints
// a line about it to out, or, when that fails, says why on err and leaves the site as it is
// (complete, only without the demo item). Returns the ItemID, or 0 when none was added.
int32_t addDemoItemToSite(const std::string& dir, std::ostream& out, std::ostream& err);

}  // namespace tv::app
