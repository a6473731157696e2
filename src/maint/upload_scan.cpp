// Listing and removing upload files through folder descriptors, so that a symbolic link
// below the upload folder is never followed, even when one replaces a folder meanwhile.
#include "maint/upload_scan.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>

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
  FolderFd(const FolderFd&) = delete;
  FolderFd& operator=(const FolderFd&) = delete;
  int get() const { return fd_; }
  bool ok() const { return fd_ >= 0; }

 private:
  int fd_;
};

FolderFd openBase(const std::string& physicalBase) {
  return FolderFd(::open(physicalBase.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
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

UploadScan ScanUploadFolder(const std::string& physicalBase) {
  UploadScan scan;
  if (physicalBase.empty()) return scan;
  FolderFd base = openBase(physicalBase);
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

void SizeUploadFiles(const std::string& physicalBase, std::vector<UploadFile>& files) {
  FolderFd base = physicalBase.empty() ? FolderFd() : openBase(physicalBase);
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

UploadRemoval RemoveUploadFiles(const std::string& physicalBase, const std::vector<UploadFile>& files) {
  UploadRemoval out;
  auto label = [](const UploadFile& f) { return f.folder.empty() ? f.name : f.folder + "/" + f.name; };
  FolderFd base = physicalBase.empty() ? FolderFd() : openBase(physicalBase);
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
