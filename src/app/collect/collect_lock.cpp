// The per-item run lock.
#include "app/collect/collect_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace tv::app {

std::string RunLock::pathFor(std::string_view dataFolder, std::string_view kind, int32_t itemId) {
  return std::string(dataFolder) + "/collect-" + std::string(kind) + "-" + std::to_string(itemId) + ".lock";
}

namespace {

// Whether path still names the file open as fd: a holder removes the file before it lets go,
// so a lock taken on a file that was removed meanwhile guards nothing.
bool stillNamed(int fd, const std::string& path) {
  struct stat open {}, named {};
  return ::fstat(fd, &open) == 0 && ::stat(path.c_str(), &named) == 0 && open.st_dev == named.st_dev &&
         open.st_ino == named.st_ino;
}

}  // namespace

RunLock::RunLock(RunLock&& other) noexcept
    : fd_(other.fd_), holder_(other.holder_), holderNote_(std::move(other.holderNote_)), path_(std::move(other.path_)) {
  other.fd_ = -1;
}

RunLock& RunLock::operator=(RunLock&& other) noexcept {
  if (this != &other) {
    release();
    fd_ = other.fd_;
    holder_ = other.holder_;
    holderNote_ = std::move(other.holderNote_);
    path_ = std::move(other.path_);
    other.fd_ = -1;
  }
  return *this;
}

bool RunLock::tryAcquire(const std::string& path, std::string_view note) {
  release();
  holder_ = 0;
  holderNote_.clear();
  int fd = -1, locked = -1;
  // A file removed by its last holder between our open and our lock is opened again.
  for (int attempt = 0;; ++attempt) {
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) throw std::runtime_error("cannot open the lock file " + path + ": " + std::strerror(errno));
    locked = ::flock(fd, LOCK_EX | LOCK_NB);
    if (locked != 0 || stillNamed(fd, path) || attempt >= 100) break;
    ::close(fd);
  }
  if (locked != 0) {
    int e = errno;
    if (e == EWOULDBLOCK) {
      char buf[256] = {};
      ssize_t n = ::pread(fd, buf, sizeof buf - 1, 0);
      if (n > 0) {
        holder_ = std::strtol(buf, nullptr, 10);
        std::string text(buf, static_cast<size_t>(n));
        size_t first = text.find('\n');
        if (first != std::string::npos) holderNote_ = text.substr(first + 1, text.find('\n', first + 1) - first - 1);
      }
    }
    ::close(fd);
    if (e == EWOULDBLOCK) return false;
    throw std::runtime_error("cannot lock " + path + ": " + std::strerror(e));
  }
  // Who holds it, for the message a refused run prints; the lock itself is the flock.
  std::string pid = std::to_string(::getpid()) + "\n" + std::string(note) + "\n";
  if (::ftruncate(fd, 0) == 0 && ::pwrite(fd, pid.data(), pid.size(), 0) < 0) {
    // The note is a courtesy; the lock holds without it.
  }
  fd_ = fd;
  path_ = path;
  return true;
}

void RunLock::release() {
  if (fd_ < 0) return;
  // The file goes while the lock is still held, so no finished run leaves one behind; a run
  // that opened it meanwhile sees it gone and makes a new one.
  if (stillNamed(fd_, path_)) ::unlink(path_.c_str());
  ::close(fd_);  // closing the last descriptor releases the flock
  fd_ = -1;
  path_.clear();
}

}  // namespace tv::app
