// clsFindFile: one readdir per folder, matched in three passes (subfolders, FolderFound,
// FileFound) as the walk has always reported them, sizes summed in 64 bits.
#include "maint/find_file.h"

#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/automation/convert.h"
#include "platform/automation/registry.h"
#include "platform/fs/fs.h"
#include "platform/text/strings.h"
#include "toolkit/sitepath.h"
#include "toolkit/vbprocess.h"

namespace tv::maint {

namespace {

// The read size used by content search, and also the needle limit: a needle of 512 or more
// characters is cut to 511.
constexpr size_t kContentBlock = 512;

// Local wall-clock time as "HH:MM:SS", which is 8 characters plus the terminating NUL, well inside
// buf.
std::string timeOfDay() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "%H:%M:%S", &tm);
  return buf;
}

struct Item {
  std::string name;
  unsigned char type;  // DT_* (DT_UNKNOWN resolved with lstat)
};

}  // namespace

// The settings of one search, passed unchanged through every level of searchFolder. matchAll lets
// the walk skip wildcard matching.
struct clsFindFile::Scan {
  std::string filter;
  bool matchAll = false;
  bool recursive = false;
  std::string text;
  bool foldersOnly = false;
};

clsFindFile::clsFindFile() = default;

// Leaves the result lists with one "" each, the same as a search that found nothing.
clsFindFile::~clsFindFile() {
  ClearResults();
  state_ = 0;
}

// Returns false without touching anything while a search runs; otherwise it always returns true,
// even when the search failed.
bool clsFindFile::BeginSearch(const std::string& sSearchRoot, const std::string& sFilter, bool bSearchSubfolders,
                              std::string sFindInFile, bool bFoldersOnly) {
  // Checked before anything is reset, so a handler's second call leaves the running search whole.
  if (state_ == kSearching) return false;
  recursive_ = bSearchSubfolders;
  filter_ = sFilter;
  root_ = sSearchRoot;
  startTime_ = timeOfDay();
  files_.clear();
  folders_.clear();
  fileCount_ = folderCount_ = totalSize_ = 0;
  state_ = kSearching;
  // For example, a filter of "*.*" or "*" sets matchAll, while "*.txt" goes through
  // fs::matchWildcard for every name.
  Scan scan{sFilter, sFilter == "*.*" || sFilter == "*", bSearchSubfolders, std::move(sFindInFile), bFoldersOnly};
  // The re-packer scans its folder below the work folder, outside the site.
  std::string root = toolkit::resolveSiteOrWorkPath(sSearchRoot);
  uint64_t total = 0;
  try {
    // An empty resolved root searches nothing; the state goes back to idle and both lists hold
    // just "".
    if (!root.empty()) total = searchFolder(scan, root);
  } catch (const std::exception&) {
    state_ = kFailed;
  }
  // Empty lists get one "" entry, as ClearResults leaves them, so srFiles(0) gives "" and
  // srGetFiles hands back a one-element array.
  if (files_.empty()) files_.push_back("");
  if (folders_.empty()) folders_.push_back("");
  totalSize_ = total;
  endTime_ = timeOfDay();
  if (state_ == kSearching) state_ = kIdle;
  return true;
}

uint64_t clsFindFile::searchFolder(Scan& scan, const std::string& folder) {
  if (state_ == kCancelled) return 0;
  std::string path = folder;
  // For example, "/a" becomes "/a/", so names can be appended directly.
  if (path.empty() || path.back() != '/') path += '/';
  DIR* d = ::opendir(path.c_str());
  // A folder that cannot be opened adds 0 to the total and raises no error.
  if (!d) return 0;
  std::vector<Item> items;
  while (struct dirent* de = ::readdir(d)) {
    std::string name = StripNulls(de->d_name);
    if (name == "." || name == "..") continue;
    unsigned char type = de->d_type;
    // fstatat does not follow links, so a link to a folder gets DT_LNK and is never entered. If
    // fstatat fails, the type stays DT_UNKNOWN and the item is treated as a file.
    if (type == DT_UNKNOWN) {
      struct stat st{};
      if (::fstatat(::dirfd(d), de->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0)
        type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : DT_REG;
    }
    items.push_back(Item{std::move(name), type});
  }
  ::closedir(d);

  uint64_t total = 0;
  std::vector<const Item*> subfolders;
  // Every subfolder is listed and counted here, whatever the filter, before any event for this
  // folder's items is raised. sCurrentSearchFolder ends up holding the last subfolder, with no
  // trailing "/".
  if (scan.recursive) {
    for (const auto& it : items) {
      if (it.type != DT_DIR) continue;
      sCurrentSearchFolder = path + it.name;
      // These pointers stay valid because items is not changed after reading ends.
      subfolders.push_back(&it);
      folders_.push_back(path + it.name);
      ++folderCount_;
    }
  }
  auto matches = [&](const Item& it) { return scan.matchAll || fs::matchWildcard(scan.filter, it.name); };
  // FolderFound is raised only when no text is searched, and only for folders whose names match
  // the filter.
  if (scan.text.empty()) {
    for (const auto& it : items) {
      if (it.type != DT_DIR || !matches(it)) continue;
      Args args{Variant(path + it.name)};
      raiseEvent("FolderFound", args);
    }
  }
  // Without a text search, a matching folder also lands in files_, with size 0, and raises
  // FileFound.
  if (!scan.foldersOnly) {
    for (const auto& it : items) {
      if (state_ == kCancelled) return total;
      if (!matches(it)) continue;
      std::string full = path + it.name;
      if (!scan.text.empty()) {
        // A copy is passed because SearchFileContents may shorten its argument. Only a result of 1
        // counts as a match; 0 and -1 (unreadable) both skip the item.
        std::string text = scan.text;
        if (it.type == DT_DIR || SearchFileContents(full, text) != 1) continue;
      }
      sCurrentSearchFolder = path;
      uint64_t size = 0;
      if (it.type != DT_DIR) {
        struct stat st{};
        // lstat gives a link's own size, not the size of its target.
        if (::lstat(full.c_str(), &st) == 0) size = static_cast<uint64_t>(st.st_size);
      }
      total += size;
      files_.push_back(full);
      ++fileCount_;
      Args args{Variant(full)};
      raiseEvent("FileFound", args);
    }
  }
  // Subfolders are entered only after every item of this folder is done, and the walk stops
  // between subfolders once the search is cancelled.
  for (const Item* sub : subfolders) {
    if (state_ == kCancelled) break;
    total += searchFolder(scan, path + sub->name + "/");
  }
  return total;
}

// Any index outside the list, negative included, gives "".
std::string clsFindFile::srFiles(int32_t lIndex) const {
  return lIndex >= 0 && static_cast<size_t>(lIndex) < files_.size() ? files_[static_cast<size_t>(lIndex)] : "";
}

std::string clsFindFile::srFolders(int32_t lIndex) const {
  return lIndex >= 0 && static_cast<size_t>(lIndex) < folders_.size() ? folders_[static_cast<size_t>(lIndex)] : "";
}

bool clsFindFile::srGetFiles(std::vector<std::string>& sArray) const {
  sArray = files_;
  return true;
}

bool clsFindFile::srGetFolders(std::vector<std::string>& sArray) const {
  sArray = folders_;
  return true;
}

// The shortened needle is written back through the reference; the member table passes it on to the
// caller's second argument. A path that does not resolve gives -1.
int16_t clsFindFile::SearchFileContents(const std::string& sFilename, std::string& sSearchStr) {
  if (text::Len(sSearchStr) >= static_cast<long>(kContentBlock)) sSearchStr = text::Left(sSearchStr, kContentBlock - 1);
  std::string path = toolkit::resolveSitePath(sFilename);
  if (path.empty()) return -1;
  return searchPhysical(path, sSearchStr);
}

// Returns 1 when the needle is found, 0 when it is not found or the search was cancelled, and -1
// when the file cannot be opened or read or is not a regular file.
int16_t clsFindFile::searchPhysical(const std::string& path, const std::string& needle) {
  // A link is not followed: it could lead out of the tree being searched.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return -1;
  // Repeats short reads until 512 bytes or end of file. It fails only on a read error.
  auto readBlock = [fd](std::string& block) {
    block.resize(kContentBlock);
    size_t got = 0;
    while (got < kContentBlock) {
      ssize_t n = ::read(fd, block.data() + got, kContentBlock - got);
      if (n < 0) return false;
      if (n == 0) break;
      got += static_cast<size_t>(n);
    }
    block.resize(got);
    return true;
  };
  std::string previous, current;
  int16_t result = 0;
  struct stat st{};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !readBlock(previous)) {
    ::close(fd);
    return -1;
  }
  // A file of at most 512 bytes fits in the one block already read.
  if (static_cast<uint64_t>(st.st_size) <= kContentBlock) {
    result = previous.find(needle) != std::string::npos ? 1 : 0;
  } else {
    // Each pass searches the previous and current blocks joined. A needle of at most 511
    // characters that crosses a block edge (say "ab" ending block 1 and "c" starting block 2)
    // still lies inside the 1024 joined bytes.
    while (state_ != kCancelled) {
      if (!readBlock(current)) {
        result = -1;
        break;
      }
      if (current.empty()) break;
      if ((previous + current).find(needle) != std::string::npos) {
        result = 1;
        break;
      }
      previous.swap(current);
    }
  }
  ::close(fd);
  return result;
}

// Leaves one "" in each list rather than empty lists, matching what BeginSearch leaves after
// finding nothing.
void clsFindFile::ClearResults() {
  files_.assign(1, "");
  folders_.assign(1, "");
  fileCount_ = folderCount_ = totalSize_ = 0;
  filter_.clear();
  root_.clear();
  startTime_.clear();
  endTime_.clear();
}

// Keeps only the text before the first NUL; text without a NUL is returned whole.
std::string clsFindFile::StripNulls(const std::string& originalStr) {
  size_t nul = originalStr.find('\0');
  return nul == std::string::npos ? originalStr : originalStr.substr(0, nul);
}

std::string clsFindFile::FormatFileSize(double size) { return toolkit::VBProcess::FormatFileSize(size); }

namespace {

std::shared_ptr<SafeArray> toArray(const std::vector<std::string>& items) {
  std::vector<Variant> v;
  v.reserve(items.size());
  for (const auto& s : items) v.emplace_back(s);
  return SafeArray::vector(std::move(v));
}

}  // namespace

// BeginSearch takes 3 to 5 arguments; the last two default to "" and false. srGetFiles and
// srGetFolders write their array back into the first argument.
const MemberTable<clsFindFile>& clsFindFile::members() {
  static const MemberTable<clsFindFile> table = [] {
    MemberTable<clsFindFile> t;
    t.method("BeginSearch", 3, 5, [](clsFindFile& s, Args& a) {
      return Variant(s.BeginSearch(toText(a[0]), toText(a[1]), toBool(a[2]), toTextOrEmpty(argOr(a, 3, Variant(""))),
                                   toBool(argOr(a, 4, Variant(false)))));
    });
    t.method("srTime", 1, 1, [](clsFindFile& s, Args& a) { return Variant(s.srTime(toBool(a[0]))); });
    t.get("srTotalSizeOfFilesFound", [](clsFindFile& s) { return Variant(s.srTotalSizeOfFilesFound()); });
    t.get("srWasRecursiveSearch", [](clsFindFile& s) { return Variant(s.srWasRecursiveSearch()); });
    t.get("srFilter", [](clsFindFile& s) { return Variant(s.srFilter()); });
    t.get("srRootPath", [](clsFindFile& s) { return Variant(s.srRootPath()); });
    t.get("srNumFilesFound", [](clsFindFile& s) { return Variant(s.srNumFilesFound()); });
    t.get("srNumFoldersFound", [](clsFindFile& s) { return Variant(s.srNumFoldersFound()); });
    t.getIndexed("srFiles", 1, 1, [](clsFindFile& s, Args& a) { return Variant(s.srFiles(toLong(a[0]))); });
    t.getIndexed("srFolders", 1, 1, [](clsFindFile& s, Args& a) { return Variant(s.srFolders(toLong(a[0]))); });
    t.method("srGetFiles", 1, 1, [](clsFindFile& s, Args& a) {
      std::vector<std::string> v;
      if (!s.srGetFiles(v)) return Variant(false);
      a[0] = Variant(toArray(v));
      return Variant(true);
    });
    t.method("srGetFolders", 1, 1, [](clsFindFile& s, Args& a) {
      std::vector<std::string> v;
      if (!s.srGetFolders(v)) return Variant(false);
      a[0] = Variant(toArray(v));
      return Variant(true);
    });
    t.method("SearchFileContents", 2, 2, [](clsFindFile& s, Args& a) {
      std::string needle = toTextOrEmpty(a[1]);
      int16_t r = s.SearchFileContents(toTextOrEmpty(a[0]), needle);
      a[1] = Variant(needle);
      return Variant(r);
    });
    t.method("ClearResults", 0, 0, [](clsFindFile& s, Args&) { s.ClearResults(); return Variant(); });
    t.method("CancelSearch", 0, 0, [](clsFindFile& s, Args&) { s.CancelSearch(); return Variant(); });
    t.method("StripNulls", 1, 1, [](clsFindFile&, Args& a) { return Variant(StripNulls(toTextOrEmpty(a[0]))); });
    t.method("FormatFileSize", 1, 1, [](clsFindFile&, Args& a) { return Variant(FormatFileSize(toDouble(a[0]))); });
    t.get("sCurrentSearchFolder", [](clsFindFile& s) { return Variant(s.sCurrentSearchFolder); });
    t.let("sCurrentSearchFolder", [](clsFindFile& s, const Variant& v) { s.sCurrentSearchFolder = toTextOrEmpty(v); });
    return t;
  }();
  return table;
}

void registerClsFindFile() {
  registerProgID("Tolvamer.clsFindFile", [] { return std::make_shared<clsFindFile>(); });
}

}  // namespace tv::maint
