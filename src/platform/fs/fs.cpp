// File services on POSIX calls and std::filesystem: existence, folders, deletion, moves,
// copies, sizes and times. Listings and wildcards are in find.cpp, whole-file writes in
// atomic_file.cpp.
#include "platform/fs/fs.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace tv::fs {

namespace stdfs = std::filesystem;

namespace {

// Each field is cast to the std::timespec type, so a statx time can be stored in an Entry.
std::timespec toTimespec(const struct statx_timestamp& t) {
  std::timespec ts{};
  ts.tv_sec = static_cast<std::time_t>(t.tv_sec);
  ts.tv_nsec = static_cast<long>(t.tv_nsec);
  return ts;
}

// True when path exists without following a final symbolic link (a dangling link counts).
bool existsNoFollow(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

// The path is looked up with flags 0, so a final symbolic link is followed and reports its target;
// a dangling link gives nullopt, which is why list() keeps a bare entry for it. A path ending in
// "/" gets an empty name.
std::optional<Entry> stat(const std::string& path) {
  if (path.empty()) return std::nullopt;
  struct statx sx {};
  // Asking for STATX_BTIME does not promise it; the returned stx_mask says whether the birth time
  // came back, and the creation time falls back to the change time when it did not.
  unsigned mask = STATX_TYPE | STATX_MODE | STATX_SIZE | STATX_ATIME | STATX_MTIME | STATX_CTIME | STATX_BTIME;
  if (::statx(AT_FDCWD, path.c_str(), 0, mask, &sx) != 0) return std::nullopt;
  Entry e;
  e.path = path;
  e.name = fileNameOf(path);
  e.isDirectory = S_ISDIR(sx.stx_mode);
  // Only the owner's write bit is read, whoever runs the process.
  e.readOnly = (sx.stx_mode & S_IWUSR) == 0;
  e.size = e.isDirectory ? 0 : sx.stx_size;
  e.written = toTimespec(sx.stx_mtime);
  e.accessed = toTimespec(sx.stx_atime);
  e.created = (sx.stx_mask & STATX_BTIME) ? toTimespec(sx.stx_btime) : toTimespec(sx.stx_ctime);
  return e;
}

// This follows links, so a dangling link counts as missing here, unlike existsNoFollow.
bool exists(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

bool isDirectory(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Anything that is not a folder counts as a file, including devices, pipes and sockets.
bool isFile(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

std::optional<uint64_t> fileSize(const std::string& path) {
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return std::nullopt;
  return static_cast<uint64_t>(st.st_size);
}

// A missing parent fails. When the name already exists, success depends on it being a folder, so
// an existing file there gives false.
bool createDirectory(const std::string& path) {
  if (path.empty()) return false;
  if (::mkdir(path.c_str(), 0755) == 0) return true;
  return errno == EEXIST && isDirectory(path);
}

// The error code is ignored and the outcome is judged only by the folder being there afterwards,
// so a folder created meanwhile by someone else still counts as success.
bool createDirectories(const std::string& path) {
  if (path.empty()) return false;
  std::error_code ec;
  stdfs::create_directories(path, ec);
  return isDirectory(path);
}

// lstat is used so that a link is removed itself and its target is left alone. The read-only
// refusal skips links, because a link's own mode is not consulted.
bool removeFile(const std::string& path, bool force) {
  struct stat st {};
  if (path.empty() || ::lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
  if (!force && !S_ISLNK(st.st_mode) && (st.st_mode & S_IWUSR) == 0) return false;
  return ::unlink(path.c_str()) == 0;
}

// A link to a folder is not S_ISDIR under lstat and is refused.
bool removeTree(const std::string& path, bool force) {
  struct stat st {};
  if (path.empty() || ::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  std::error_code ec;
  if (!force) {
    // Refuse before deleting anything, so an unforced deletion never stops half-way.
    if ((st.st_mode & S_IWUSR) == 0) return false;
    // The scan does not descend through linked folders and skips links themselves. Any iteration
    // error refuses the whole deletion.
    for (stdfs::recursive_directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
      struct stat sub {};
      if (::lstat(it->path().c_str(), &sub) == 0 && !S_ISLNK(sub.st_mode) && (sub.st_mode & S_IWUSR) == 0)
        return false;
    }
    if (ec) return false;
  } else {
    // Forced: a read-only folder must not keep its entries, so it is made writable first.
    ::chmod(path.c_str(), st.st_mode | S_IWUSR);
    // Only folders are made writable, because unlinking an entry needs write permission on its
    // folder and not on the entry itself.
    for (stdfs::recursive_directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
      struct stat sub {};
      if (::lstat(it->path().c_str(), &sub) == 0 && S_ISDIR(sub.st_mode) && (sub.st_mode & S_IWUSR) == 0)
        ::chmod(it->path().c_str(), sub.st_mode | S_IWUSR);
    }
    // A scan error is dropped here so that remove_all alone decides the result.
    ec.clear();
  }
  stdfs::remove_all(path, ec);
  // Success also needs the path to be gone, and it is checked without following a link.
  return !ec && !existsNoFollow(path);
}

bool move(const std::string& from, const std::string& to) {
  if (from.empty() || to.empty() || !existsNoFollow(from)) return false;
  // With RENAME_NOREPLACE the kernel refuses an existing target in the same step as the rename.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  int err = errno;
  if (err == EEXIST) return false;
  if (err == EINVAL || err == ENOSYS) {
    // A file system without the no-replace flag: check, then rename.
    if (existsNoFollow(to)) return false;
    if (::rename(from.c_str(), to.c_str()) == 0) return true;
    err = errno;
  }
  // Only a cross-device error goes on to copying. Any other failure, or a fallback rename that
  // failed for another reason, ends here.
  if (err != EXDEV) return false;
  // Another file system: copy everything, then remove the source.
  if (existsNoFollow(to)) return false;
  std::error_code ec;
  // copy_symlinks recreates links as links instead of copying what they point to.
  stdfs::copy(from, to, stdfs::copy_options::recursive | stdfs::copy_options::copy_symlinks, ec);
  // A partly written target is removed, so a failed move leaves no half copy behind.
  if (ec) {
    std::error_code ignored;
    stdfs::remove_all(to, ignored);
    return false;
  }
  stdfs::remove_all(from, ec);
  return true;
}

bool copyFile(const std::string& from, const std::string& to, bool overwrite) {
  if (!isFile(from) || to.empty()) return false;
  // This check is early; commit(overwrite) applies the same rule again when the file is put in
  // place.
  if (!overwrite && existsNoFollow(to)) return false;
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  AtomicFile out;
  bool ok = out.open(to);
  char buf[65536];
  while (ok) {
    ssize_t n = ::read(in, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    // A count of 0 is the end of the file and leaves ok as it was; a read error has already set ok
    // to false.
    if (n <= 0) break;
    ok = out.write(std::string_view(buf, static_cast<size_t>(n)));
  }
  ::close(in);
  // A failed read or write skips the commit, and the uncommitted AtomicFile drops its temporary
  // file when it goes.
  return ok && out.commit(overwrite);
}

// For example, "/a/b.txt" gives "b.txt", "b.txt" gives "b.txt", and "/a/" gives "".
std::string fileNameOf(std::string_view path) {
  size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// The slash is kept, so "/a/b.txt" gives "/a/", which can be joined directly with a name.
std::string folderOf(std::string_view path) {
  size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash + 1));
}

// The whole file is read into memory in 64 KiB reads, retrying when a read is interrupted.
std::optional<std::string> readFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

}  // namespace tv::fs
