// Listing and removing upload files through folder descriptors, so that a symbolic link
// below the site root is never followed, even when one replaces a folder meanwhile.
#include "maint/upload_scan.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <string_view>

namespace tv::maint {

namespace {

// An open folder descriptor, closed with the object.
class FolderFd {
 public:
  explicit FolderFd(int fd = -1) : fd_(fd) {}
  ~FolderFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  FolderFd(FolderFd&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  FolderFd& operator=(FolderFd&& o) noexcept {
    if (this != &o) {
      if (fd_ >= 0) ::close(fd_);
      fd_ = o.fd_;
      o.fd_ = -1;
    }
    return *this;
  }
  FolderFd(const FolderFd&) = delete;
  FolderFd& operator=(const FolderFd&) = delete;
  int get() const { return fd_; }
  bool ok() const { return fd_ >= 0; }

 private:
  int fd_;
};

std::string withoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

struct OpenedBase {
  FolderFd fd;
  bool linked = false;  // a folder on the way (or the base itself) is a symbolic link
};

// The upload folder, opened from the site root one folder at a time and never through a
// symbolic link: an upload folder (or channel folder) replaced by a link to elsewhere would
// otherwise have the cleanup list and delete files outside the site.
OpenedBase openBase(const std::string& siteRoot, const std::string& physicalBase) {
  OpenedBase out;
  const std::string root = withoutTrailingSlash(siteRoot), base = withoutTrailingSlash(physicalBase);
  if (root.empty() || base.empty()) return out;
  std::string_view rest;
  if (base == root) {
    rest = "";
  } else if (root == "/" && base.front() == '/') {
    rest = std::string_view(base).substr(1);
  } else if (base.size() > root.size() && base.compare(0, root.size(), root) == 0 && base[root.size()] == '/') {
    rest = std::string_view(base).substr(root.size() + 1);
  } else {
    return out;  // not inside the site
  }
  FolderFd fd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  size_t i = 0;
  while (fd.ok() && i < rest.size()) {
    size_t j = rest.find('/', i);
    if (j == std::string_view::npos) j = rest.size();
    const std::string part(rest.substr(i, j - i));
    i = j + 1;
    if (part.empty()) continue;
    if (part == "." || part == "..") return out;
    FolderFd next(::openat(fd.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next.ok()) {
      struct stat st {};
      out.linked = ::fstatat(fd.get(), part.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
      return out;
    }
    fd = std::move(next);
  }
  out.fd = std::move(fd);
  return out;
}

// A subfolder of the base, refused when it is a symbolic link.
FolderFd openSubfolder(int baseFd, const std::string& name) {
  return FolderFd(::openat(baseFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

struct Listing {
  std::vector<UploadFile> files;
  std::vector<std::string> folders;
  bool ok = false;
};

// The regular files and real folders directly in the folder of fd, by name.
Listing listFolder(int fd, const std::string& folderName) {
  Listing out;
  int own = ::dup(fd);
  if (own < 0) return out;
  DIR* dir = ::fdopendir(own);
  if (!dir) {
    ::close(own);
    return out;
  }
  while (dirent* e = ::readdir(dir)) {
    const char* name = e->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    // The entry's type as the folder records it; asked of the file system only where the
    // folder does not say (a stat per file would cost more than the whole listing).
    unsigned char type = e->d_type;
    if (type == DT_UNKNOWN) {
      struct stat st {};
      if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      type = S_ISREG(st.st_mode) ? DT_REG : S_ISDIR(st.st_mode) ? DT_DIR : DT_LNK;
    }
    if (type == DT_REG)
      out.files.push_back({folderName, name, 0});
    else if (type == DT_DIR)
      out.folders.emplace_back(name);
  }
  ::closedir(dir);
  std::sort(out.files.begin(), out.files.end(), [](const UploadFile& a, const UploadFile& b) { return a.name < b.name; });
  std::sort(out.folders.begin(), out.folders.end());
  out.ok = true;
  return out;
}

}  // namespace

UploadScan ScanUploadFolder(const std::string& siteRoot, const std::string& physicalBase) {
  UploadScan scan;
  OpenedBase opened = openBase(siteRoot, physicalBase);
  scan.linked = opened.linked;
  const FolderFd& base = opened.fd;
  if (!base.ok()) return scan;
  Listing top = listFolder(base.get(), "");
  if (!top.ok) return scan;
  scan.exists = true;
  scan.files = std::move(top.files);
  for (const auto& folder : top.folders) {
    FolderFd sub = openSubfolder(base.get(), folder);
    Listing inner = sub.ok() ? listFolder(sub.get(), folder) : Listing{};
    if (!inner.ok) {
      scan.unreadable.push_back(folder);
      continue;
    }
    scan.files.insert(scan.files.end(), std::make_move_iterator(inner.files.begin()),
                      std::make_move_iterator(inner.files.end()));
  }
  return scan;
}

void SizeUploadFiles(const std::string& siteRoot, const std::string& physicalBase, std::vector<UploadFile>& files) {
  FolderFd base = openBase(siteRoot, physicalBase).fd;
  if (!base.ok()) return;
  std::map<std::string, FolderFd> subfolders;
  for (auto& f : files) {
    int dirFd = base.get();
    if (!f.folder.empty()) {
      auto it = subfolders.find(f.folder);
      if (it == subfolders.end()) it = subfolders.emplace(f.folder, openSubfolder(base.get(), f.folder)).first;
      if (!it->second.ok()) continue;
      dirFd = it->second.get();
    }
    struct stat st {};
    if (::fstatat(dirFd, f.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
      f.size = static_cast<uint64_t>(st.st_size);
  }
}

UploadRemoval RemoveUploadFiles(const std::string& siteRoot, const std::string& physicalBase,
                                const std::vector<UploadFile>& files) {
  UploadRemoval out;
  auto label = [](const UploadFile& f) { return f.folder.empty() ? f.name : f.folder + "/" + f.name; };
  FolderFd base = openBase(siteRoot, physicalBase).fd;
  std::map<std::string, FolderFd> subfolders;  // opened once each
  out.gone.assign(files.size(), false);
  for (size_t i = 0; i < files.size(); ++i) {
    const UploadFile& f = files[i];
    if (!base.ok()) {
      out.failed.push_back(label(f) + ": the upload folder cannot be opened");
      continue;
    }
    // Names come from the scan; a name holding "/" would leave its folder.
    if (f.name.empty() || f.name.find('/') != std::string::npos || f.name == "." || f.name == ".." ||
        f.folder.find('/') != std::string::npos || f.folder == "." || f.folder == "..") {
      out.failed.push_back(label(f) + ": not a file name");
      continue;
    }
    int dirFd = base.get();
    if (!f.folder.empty()) {
      auto it = subfolders.find(f.folder);
      if (it == subfolders.end()) it = subfolders.emplace(f.folder, openSubfolder(base.get(), f.folder)).first;
      if (!it->second.ok()) {
        out.failed.push_back(label(f) + ": its folder is no longer a folder of the upload folder");
        continue;
      }
      dirFd = it->second.get();
    }
    struct stat st {};
    if (::fstatat(dirFd, f.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      out.failed.push_back(label(f) + ": " + std::strerror(errno));
      continue;
    }
    if (!S_ISREG(st.st_mode)) {
      out.failed.push_back(label(f) + ": no longer a regular file");
      continue;
    }
    if (::unlinkat(dirFd, f.name.c_str(), 0) != 0) {
      out.failed.push_back(label(f) + ": " + std::strerror(errno));
      continue;
    }
    ++out.removed;
    out.gone[i] = true;
  }
  return out;
}

}  // namespace tv::maint
