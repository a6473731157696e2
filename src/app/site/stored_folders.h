// The folders of a site that hold what collection runs copied from remote sites (pictures,
// thumbnails, downloads, archives being re-packed): the list the web host serves sandboxed.
#pragma once

#include <string>
#include <vector>

#include "collect/common/content_kind.h"
#include "platform/web/config.h"

namespace tv::app {

// URL paths ("/soft/UploadFile/", each beginning and ending with "/") of the kinds' stored
// folders, for the channel folder and host page folder each kind has in the configuration
// (its host page's ChannelPath property, else the kind's default), and of the folders the
// collection database's items and settings name (read once, now: a folder an item names
// later counts from the next start). Unreadable settings and folders that climb ("..") are
// left out; the database's absence is no error.
std::vector<std::string> storedFolders(const web::SiteConfig& config,
                                       const std::vector<const collect::ContentKind*>& kinds);

}  // namespace tv::app
