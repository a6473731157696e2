// The per-item run lock.
#include "app/collect/collect_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace tv::app {

std::string RunLock::pathFor(std::string_view dataFolder, std::string_view kind, int32_t itemId) {
  return std::string(dataFolder) + "/collect-" + std::string(kind) + "-" + std::to_string(itemId) + ".lock";
}

namespace {

// The lease's line: "until " and the end as milliseconds since the epoch, always as many
// digits, so a renewal overwrites it in place (0: no lease).
constexpr std::string_view kUntil = "until ";
constexpr int kUntilDigits = 20;

long long epochMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::string untilDigits(std::chrono::milliseconds lease) {
  char buf[kUntilDigits + 1];
  std::snprintf(buf, sizeof buf, "%0*lld", kUntilDigits, lease.count() > 0 ? epochMs() + lease.count() : 0LL);
  return buf;
}

// Whether path still names the file open as fd: a holder removes the file before it lets go,
// so a lock taken on a file that was removed meanwhile guards nothing.
bool stillNamed(int fd, const std::string& path) {
  struct stat open {}, named {};
  return ::fstat(fd, &open) == 0 && ::stat(path.c_str(), &named) == 0 && open.st_dev == named.st_dev &&
         open.st_ino == named.st_ino;
}

// Removes path when it still names the file open as fd. Every removal of a lock file goes
// through here under an exclusive flock of its folder, so the check and the removal cannot
// be split by another removal: a file made anew in between is never the one removed.
void removeIfStillNamed(int fd, const std::string& path) {
  std::string folder = std::filesystem::path(path).parent_path().string();
  int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) ::flock(dir, LOCK_EX);
  if (stillNamed(fd, path)) ::unlink(path.c_str());
  if (dir >= 0) ::close(dir);  // lets the folder's flock go
}

// Writes the lease's digits at offset at, keeping the file's modification time.
bool writeLease(int fd, long long at, std::chrono::milliseconds lease) {
  struct stat st {};
  bool haveTimes = ::fstat(fd, &st) == 0;
  std::string digits = untilDigits(lease);
  bool ok = ::pwrite(fd, digits.data(), digits.size(), at) == static_cast<ssize_t>(digits.size());
  if (haveTimes) {
    timespec times[2] = {{0, UTIME_OMIT}, st.st_mtim};
    ::futimens(fd, times);
  }
  return ok;
}

// What the holder wrote: its pid, its note and the end of its lease (0 when none).
struct Holder {
  long pid = 0;
  std::string note;
  long long until = 0;
};

Holder readHolder(int fd) {
  Holder h;
  char buf[1024] = {};
  ssize_t n = ::pread(fd, buf, sizeof buf - 1, 0);
  if (n <= 0) return h;
  std::string text(buf, static_cast<size_t>(n));
  h.pid = std::strtol(text.c_str(), nullptr, 10);
  size_t first = text.find('\n');
  if (first == std::string::npos) return h;
  size_t second = text.find('\n', first + 1);
  h.note = text.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
  if (second != std::string::npos && text.compare(second + 1, kUntil.size(), kUntil) == 0)
    h.until = std::strtoll(text.c_str() + second + 1 + kUntil.size(), nullptr, 10);
  return h;
}

}  // namespace

// The thread of keepAlive: owns what it needs, so the lock may move while it runs.
struct RunLock::Renewer {
  int fd;
  long long at;
  std::chrono::milliseconds lease;
  std::mutex mutex;
  std::condition_variable wake;
  bool stop = false;
  std::thread thread;
};

RunLock::RunLock() = default;

RunLock::~RunLock() { release(); }

RunLock::RunLock(RunLock&& other) noexcept
    : fd_(other.fd_),
      holder_(other.holder_),
      holderNote_(std::move(other.holderNote_)),
      path_(std::move(other.path_)),
      leaseAt_(other.leaseAt_),
      renewer_(std::move(other.renewer_)) {
  other.fd_ = -1;
}

RunLock& RunLock::operator=(RunLock&& other) noexcept {
  if (this != &other) {
    release();
    fd_ = other.fd_;
    holder_ = other.holder_;
    holderNote_ = std::move(other.holderNote_);
    path_ = std::move(other.path_);
    leaseAt_ = other.leaseAt_;
    renewer_ = std::move(other.renewer_);
    other.fd_ = -1;
  }
  return *this;
}

bool RunLock::tryAcquire(const std::string& path, std::string_view note, std::chrono::milliseconds lease) {
  release();
  holder_ = 0;
  holderNote_.clear();
  int fd = -1, locked = -1, e = 0;
  // A file removed by its last holder between our open and our lock is opened again; so is
  // one whose holder let its lease pass, once it is removed.
  for (int attempt = 0;; ++attempt) {
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) throw std::runtime_error("cannot open the lock file " + path + ": " + std::strerror(errno));
    locked = ::flock(fd, LOCK_EX | LOCK_NB);
    e = errno;
    if (locked != 0 && e == EWOULDBLOCK) {
      Holder h = readHolder(fd);
      if (h.until > 0 && h.until < epochMs() && attempt < 100) {
        // The holder stopped renewing: it is frozen or wedged, and the item is free again.
        removeIfStillNamed(fd, path);
        ::close(fd);
        continue;
      }
      holder_ = h.pid;
      holderNote_ = h.note;
    }
    if (locked != 0 || stillNamed(fd, path) || attempt >= 100) break;
    ::close(fd);
  }
  if (locked != 0) {
    ::close(fd);
    if (e == EWOULDBLOCK) return false;
    throw std::runtime_error("cannot lock " + path + ": " + std::strerror(e));
  }
  // Who holds it, for the message a refused run prints, and until when.
  std::string head = std::to_string(::getpid()) + "\n" + std::string(note) + "\n";
  std::string text = head + std::string(kUntil) + untilDigits(lease) + "\n";
  if (::ftruncate(fd, 0) == 0 && ::pwrite(fd, text.data(), text.size(), 0) < 0) {
    // The note is a courtesy; the lock holds without it (and without a lease, for good).
  }
  fd_ = fd;
  path_ = path;
  leaseAt_ = static_cast<long long>(head.size() + kUntil.size());
  return true;
}

bool RunLock::renew(std::chrono::milliseconds lease) {
  if (fd_ < 0) return false;
  return writeLease(fd_, leaseAt_, lease);
}

void RunLock::keepAlive(std::chrono::milliseconds lease) {
  if (fd_ < 0 || renewer_) return;
  renewer_ = std::make_unique<Renewer>();
  Renewer* r = renewer_.get();
  r->fd = fd_;
  r->at = leaseAt_;
  r->lease = lease;
  r->thread = std::thread([r] {
    std::unique_lock lock(r->mutex);
    while (!r->wake.wait_for(lock, r->lease / 3, [r] { return r->stop; })) writeLease(r->fd, r->at, r->lease);
  });
}

void RunLock::stopRenewer() {
  if (!renewer_) return;
  {
    std::lock_guard lock(renewer_->mutex);
    renewer_->stop = true;
  }
  renewer_->wake.notify_all();
  renewer_->thread.join();
  renewer_.reset();
}

void RunLock::release() {
  stopRenewer();
  if (fd_ < 0) return;
  // The file goes while the lock is still held, so no finished run leaves one behind; a run
  // that opened it meanwhile sees it gone and makes a new one. A run that took the item over
  // after this one's lease passed has a file of its own, which stays.
  removeIfStillNamed(fd_, path_);
  ::close(fd_);  // closing the last descriptor releases the flock
  fd_ = -1;
  path_.clear();
}

}  // namespace tv::app
