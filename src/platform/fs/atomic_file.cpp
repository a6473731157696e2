// Whole-file writes through a temporary file renamed into place, so a failed or cut write
// never leaves half a file and never destroys the file it would replace.
#include <cctype>
#include <cerrno>
#include <filesystem>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/fs/fs.h"

namespace tv::fs {

AtomicFile::~AtomicFile() { discard(); }

bool AtomicFile::open(const std::string& path) {
  discard();
  std::string name = fileNameOf(path);
  if (name.empty()) return false;
  std::string folder = folderOf(path);
  std::string pattern = folder + ".~" + name + ".XXXXXX";
  int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) return false;
  // mkostemp makes the file private; a written file should read like any other the site has.
  ::fchmod(fd, 0644);
  fd_ = fd;
  written_ = flushStarted_ = 0;
  temp_ = pattern;
  target_ = path;
  failed_ = false;
  targetExisted_ = false;
  return true;
}

bool AtomicFile::write(std::string_view bytes) {
  if (fd_ < 0 || failed_) return false;
  while (!bytes.empty()) {
    ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      failed_ = true;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
    written_ += static_cast<uint64_t>(n);
  }
  if (written_ - flushStarted_ >= kFlushEvery) {
    // A large file goes to disk while it is being written, so the sync at commit finds little
    // left to do. Only a start: the call does not wait, and the sync still makes it durable.
    ::sync_file_range(fd_, static_cast<off_t>(flushStarted_), static_cast<off_t>(written_ - flushStarted_),
                      SYNC_FILE_RANGE_WRITE);
    flushStarted_ = written_;
  }
  return true;
}

bool AtomicFile::commit(bool replace) { return commitAs(target_, replace); }

bool AtomicFile::commitAs(const std::string& path, bool replace) {
  targetExisted_ = false;
  if (temp_.empty() || failed_ || path.empty()) return false;
  if (fd_ >= 0) {
    // The data must be on disk before the name points at it, or a crash could leave an
    // empty file where the old one was.
    bool synced = ::fsync(fd_) == 0;
    bool closed = ::close(fd_) == 0;
    fd_ = -1;
    if (!synced || !closed) {
      failed_ = true;
      return false;
    }
  }
  int rc;
  if (replace) {
    rc = ::rename(temp_.c_str(), path.c_str());
  } else {
    rc = ::renameat2(AT_FDCWD, temp_.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE);
    if (rc != 0 && (errno == EINVAL || errno == ENOSYS)) {
      // No no-replace rename on this file system: a hard link refuses an existing name too.
      rc = ::link(temp_.c_str(), path.c_str());
      if (rc == 0) ::unlink(temp_.c_str());
    }
  }
  if (rc != 0) {
    targetExisted_ = errno == EEXIST;
    return false;
  }
  temp_.clear();
  target_ = path;
  return true;
}

void AtomicFile::discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
}

bool writeFileAtomic(const std::string& path, std::string_view bytes, bool replace) {
  AtomicFile f;
  return f.open(path) && f.write(bytes) && f.commit(replace);
}

namespace {

// The names temporary files are written under until they are complete, each ending in "."
// and the six characters mkstemp put in place of "XXXXXX": ".~" + name (AtomicFile: downloads,
// pictures, copies), ".tvz" (a zip archive being packed) and ".tvx" (a file being unpacked).
bool isTempName(const std::string& name) {
  if (name.size() < 10) return false;
  size_t dot = name.size() - 7;
  if (name[dot] != '.') return false;
  for (size_t i = dot + 1; i < name.size(); ++i)
    if (!std::isalnum(static_cast<unsigned char>(name[i]))) return false;
  if (name.starts_with(".~")) return true;
  return dot == 4 && (name.starts_with(".tvz") || name.starts_with(".tvx"));
}

}  // namespace

int removeStaleTempFiles(const std::string& folder, int64_t minAgeSeconds) {
  namespace sfs = std::filesystem;
  int removed = 0;
  std::error_code ec;
  const auto now = sfs::file_time_type::clock::now();
  sfs::recursive_directory_iterator it(folder, sfs::directory_options::skip_permission_denied, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    std::error_code e;
    if (!it->is_regular_file(e) || it->is_symlink(e)) continue;
    if (!isTempName(it->path().filename().string())) continue;
    auto written = sfs::last_write_time(it->path(), e);
    if (e || now - written < std::chrono::seconds(minAgeSeconds)) continue;
    if (sfs::remove(it->path(), e)) ++removed;
  }
  return removed;
}

}  // namespace tv::fs
