// clsFindFile (Tolvamer.clsFindFile): a folder walk with events. Every entry whose name matches
// the filter raises FileFound(path), every subfolder FolderFound(path) (events through
// Dispatch::subscribe, one by-reference text argument: the full physical path). The object
// keeps the lists and totals of its last search; a handler may cancel the search.
// The root is a site path or a physical path inside the site; links are reported but never
// followed, so a walk stays inside the tree it was given.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/context.h"
#include "platform/automation/dispatch.h"

namespace tv::maint {

class clsFindFile : public AutomationObject<clsFindFile> {
 public:
  static constexpr std::string_view kClassName = "clsFindFile";
  static const MemberTable<clsFindFile>& members();

  // Search states.
  static constexpr int16_t kIdle = 2048;
  static constexpr int16_t kSearching = 2049;
  static constexpr int16_t kFailed = 2050;
  static constexpr int16_t kCancelled = 1638;

  // Takes the page's Server, which maps the paths it is given.
  clsFindFile();
  ~clsFindFile() override;
  // A call by name runs with the page objects this object took.
  Variant invoke(std::string_view member, CallKind kind, Args& args) override {
    auto use = page_.inUse();
    return AutomationObject::invoke(member, kind, args);
  }

  // The folder being scanned (or the last subfolder found).
  std::string sCurrentSearchFolder;

  // Walks sSearchRoot (and every folder below it when bSearchSubfolders) raising the events;
  // with sFindInFile only files containing that text match (and no FolderFound is raised);
  // bFoldersOnly reports no FileFound. True when the search ran (a missing root finds
  // nothing); False at once while a search of this object runs.
  bool BeginSearch(const std::string& sSearchRoot, const std::string& sFilter, bool bSearchSubfolders,
                   std::string sFindInFile = "", bool bFoldersOnly = false);
  // The time of day the last search began (True) or ended (False), as "HH:MM:SS".
  std::string srTime(bool bStartTime) const { return bStartTime ? startTime_ : endTime_; }
  // Bytes of all matches of the last search.
  double srTotalSizeOfFilesFound() const { return static_cast<double>(totalSize_); }
  bool srWasRecursiveSearch() const { return recursive_; }
  const std::string& srFilter() const { return filter_; }
  const std::string& srRootPath() const { return root_; }
  int32_t srNumFilesFound() const { return static_cast<int32_t>(fileCount_); }
  int32_t srNumFoldersFound() const { return static_cast<int32_t>(folderCount_); }
  // One element of the lists, "" out of range.
  std::string srFiles(int32_t lIndex) const;
  std::string srFolders(int32_t lIndex) const;
  // Copies of the lists (one empty element when nothing was found).
  bool srGetFiles(std::vector<std::string>& sArray) const;
  bool srGetFolders(std::vector<std::string>& sArray) const;
  // 1 when the file holds the text (cut to 511 characters when longer, in the caller's
  // variable), 0 when not, -1 on an error. Read in 512-byte blocks, each joined with the one
  // before, so a text across two blocks is found. Letter case counts.
  int16_t SearchFileContents(const std::string& sFilename, std::string& sSearchStr);
  void ClearResults();
  void CancelSearch() { state_ = kCancelled; }
  // The text up to its first NUL.
  static std::string StripNulls(const std::string& originalStr);
  static std::string FormatFileSize(double size);
  int16_t state() const { return state_; }

 private:
  struct Scan;
  uint64_t searchFolder(Scan& scan, const std::string& path);
  int16_t searchPhysical(const std::string& path, const std::string& text);

  host::TakenPageObjects page_{host::kServer};
  int16_t state_ = kIdle;
  bool recursive_ = false;
  std::string filter_, root_, startTime_, endTime_;
  std::vector<std::string> files_{""}, folders_{""};
  uint64_t fileCount_ = 0, folderCount_ = 0, totalSize_ = 0;
};

// Registers Tolvamer.clsFindFile.
void registerClsFindFile();

}  // namespace tv::maint
