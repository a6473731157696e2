// The files of an upload folder and its immediate subfolders, and their removal. Neither
// step follows a symbolic link below the site root: the folder is reached from the root one
// folder at a time, linked files and folders inside it are left out of the listing, and a
// removal only ever unlinks a regular file inside the folder itself.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tv::maint {

// One file found by the scan.
struct UploadFile {
  std::string folder;  // "" for a file directly in the upload folder, else the subfolder's name
  std::string name;    // the file's name
  uint64_t size = 0;   // bytes, once SizeUploadFiles has looked
};

struct UploadScan {
  bool exists = false;             // the upload folder is there (and is a folder)
  bool linked = false;             // it is a symbolic link, or lies behind one: not opened
  std::vector<UploadFile> files;   // the folder's own files by name, then each subfolder's, by folder and name
  std::vector<std::string> unreadable;  // subfolders that could not be listed
};

// Lists the regular files of physicalBase and of its immediate subfolders; deeper folders,
// symbolic links and special files are not listed. physicalBase must lie inside the physical
// site root siteRoot (the root itself may be a link; nothing between it and the base may).
UploadScan ScanUploadFolder(const std::string& siteRoot, const std::string& physicalBase);

// Fills in the sizes of the given files below physicalBase (left 0 where a file is gone).
void SizeUploadFiles(const std::string& siteRoot, const std::string& physicalBase, std::vector<UploadFile>& files);

struct UploadRemoval {
  size_t removed = 0;               // files unlinked
  std::vector<bool> gone;           // per given file: unlinked
  std::vector<std::string> failed;  // "folder/name" (or "name") of each file left in place, with the reason
};

// Unlinks the given files below physicalBase. A file is only removed when it is still a
// regular file reached without a symbolic link below the base; anything else is left and
// reported in failed. Read-only files are removed too.
UploadRemoval RemoveUploadFiles(const std::string& siteRoot, const std::string& physicalBase,
                                const std::vector<UploadFile>& files);

}  // namespace tv::maint
