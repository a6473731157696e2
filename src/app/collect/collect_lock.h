// The lock that keeps two runs of one item apart: an exclusive flock on a file in the site's
// data folder named after the kind and the item, held for the whole run and released by the
// system when the holder ends, however it ends. A run that ends normally removes the file.
// A holder may also claim the lock for a lease it keeps renewing: a holder that stops renewing
// (a process frozen or wedged while it holds the flock) loses the lock once the lease is past.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace tv::app {

// The lease of a run's lock; the holder renews it every third of that.
inline constexpr std::chrono::milliseconds kRunLockLease{120000};

class RunLock {
 public:
  // The lock file of one item: <dataFolder>/collect-<kind>-<item>.lock.
  static std::string pathFor(std::string_view dataFolder, std::string_view kind, int32_t itemId);

  RunLock();
  ~RunLock();
  RunLock(RunLock&& other) noexcept;
  RunLock& operator=(RunLock&& other) noexcept;
  RunLock(const RunLock&) = delete;
  RunLock& operator=(const RunLock&) = delete;

  // Takes the lock without waiting, writing the process id, the note (one line, may be
  // empty) and the end of the lease into the file; a lease of 0 lasts as long as the
  // process holds the file. False when another run holds it (holderPid() and holderNote()
  // then tell what the holder wrote). A lock whose holder let its lease pass is taken over:
  // its file is removed and a new one made. Throws std::runtime_error when the lock file
  // cannot be opened.
  bool tryAcquire(const std::string& path, std::string_view note = "",
                  std::chrono::milliseconds lease = std::chrono::milliseconds(0));
  // Moves the end of the held lock's lease to lease from now; false when no lock is held.
  // The file's modification time stays: the web host reads it as a sign of other servers.
  bool renew(std::chrono::milliseconds lease);
  // Renews the held lock every lease / 3 on a thread of its own until release.
  void keepAlive(std::chrono::milliseconds lease);
  // Gives the lock up and removes its file (also done by the destructor); a file that a
  // later holder made after this one's lease passed stays.
  void release();
  bool held() const { return fd_ >= 0; }
  // The process id the holder wrote into the file; 0 when unknown.
  long holderPid() const { return holder_; }
  // The note the holder wrote; "" when none or unknown.
  const std::string& holderNote() const { return holderNote_; }

 private:
  struct Renewer;
  void stopRenewer();

  int fd_ = -1;
  long holder_ = 0;
  std::string holderNote_;
  std::string path_;        // the file held
  long long leaseAt_ = -1;  // offset of the lease's digits in the file
  std::unique_ptr<Renewer> renewer_;
};

}  // namespace tv::app
