// The per-item run lock.
#include "app/collect/collect_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace tv::app {

std::string RunLock::pathFor(std::string_view dataFolder, std::string_view kind, int32_t itemId) {
  return std::string(dataFolder) + "/collect-" + std::string(kind) + "-" + std::to_string(itemId) + ".lock";
}

RunLock::RunLock(RunLock&& other) noexcept : fd_(other.fd_), holder_(other.holder_) { other.fd_ = -1; }

RunLock& RunLock::operator=(RunLock&& other) noexcept {
  if (this != &other) {
    release();
    fd_ = other.fd_;
    holder_ = other.holder_;
    other.fd_ = -1;
  }
  return *this;
}

bool RunLock::tryAcquire(const std::string& path, std::string_view note) {
  release();
  holder_ = 0;
  holderNote_.clear();
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) throw std::runtime_error("cannot open the lock file " + path + ": " + std::strerror(errno));
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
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
  return true;
}

void RunLock::release() {
  if (fd_ < 0) return;
  if (::ftruncate(fd_, 0) != 0) {
    // Left as it is: the next holder overwrites it.
  }
  ::close(fd_);  // closing the last descriptor releases the flock
  fd_ = -1;
}

}  // namespace tv::app
