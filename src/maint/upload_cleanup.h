// One orphaned-upload cleanup, split into the plan (which files no content row mentions)
// and the removal, so that pages and commands can show the plan before anything goes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "maint/upload_scan.h"
#include "platform/db/db.h"

namespace tv::maint {

// What a cleanup looks at.
struct CleanupTarget {
  int16_t moduleId = 1;       // content module of the channel (chooses the reference query)
  int32_t channel = 1;        // the channel number
  bool uploadFile = false;    // UploadDir is "uploadfile": the file columns instead of the picture ones
  std::string baseSitePath;   // ChannelPath + UploadPath ("/article/UploadPic/")
  std::string basePhysical;   // its mapped physical folder; "" when the mapping refused it
  std::string siteRoot;       // the physical site root the base is reached from (never through a link)
};

struct CleanupPlan {
  CleanupTarget target;        // what was looked at
  bool ok = false;             // false: the references could not be read and nothing may be removed
  std::string error;           // why not, for the administrator (names the failing statement)
  std::string failedSql;       // the statement that failed
  std::string engineMessage;   // the database's own message, for logs
  bool baseLinked = false;     // the upload folder is a symbolic link (or lies behind one): ok is false
  bool baseExists = false;     // the upload folder is there
  size_t scanned = 0;          // files looked at
  std::vector<UploadFile> candidates;  // files whose name no reference mentions, in scan order
  uint64_t totalBytes = 0;     // their size together
  std::vector<std::string> unreadable;  // subfolders that could not be listed
};

// The channel folder a content module keeps its uploads under by default ("/article/" for
// articles, "/soft/", "/shop/", "/flash/"; the site root for the advertisements).
std::string DefaultChannelPath(int16_t moduleId);
// True for a site folder path a cleanup may be pointed at: starts and ends with "/", no empty,
// "." or ".." part, no backslash or control character, at most 200 bytes.
bool ValidChannelPath(std::string_view path);

// The administrator's text for a reference query that failed.
std::string ReferenceFailureText(std::string_view sql);
// The administrator's text for an upload folder reached through a symbolic link.
std::string LinkedBaseText(std::string_view baseSitePath);

// The site path of a file found below baseSitePath ("/article/UploadPic/2024-05/a.jpg").
std::string SitePathOf(std::string_view baseSitePath, const UploadFile& file);

// The files whose bare name occurs nowhere in the reference text, letter case ignored.
std::vector<UploadFile> UnreferencedFiles(const std::vector<UploadFile>& files, std::string_view referenceText);

// Reads the references on the site connection, then scans the upload folder and its
// immediate subfolders. Removes nothing. An upload folder that is a symbolic link, or lies
// behind one below the site root, is not followed: the plan is not ok and says why.
CleanupPlan PlanCleanup(db::Connection& site, const CleanupTarget& target);

}  // namespace tv::maint
