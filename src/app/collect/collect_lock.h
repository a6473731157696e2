// The lock that keeps two runs of one item apart: an exclusive flock on a file in the site's
// data folder named after the kind and the item, held for the whole run and released by the
// system when the holder ends, however it ends. A run that ends normally removes the file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tv::app {

class RunLock {
 public:
  // The lock file of one item: <dataFolder>/collect-<kind>-<item>.lock.
  static std::string pathFor(std::string_view dataFolder, std::string_view kind, int32_t itemId);

  RunLock() = default;
  ~RunLock() { release(); }
  RunLock(RunLock&& other) noexcept;
  RunLock& operator=(RunLock&& other) noexcept;
  RunLock(const RunLock&) = delete;
  RunLock& operator=(const RunLock&) = delete;

  // Takes the lock without waiting, writing the process id and note (one line, may be empty)
  // into the file. False when another run holds it (holderPid() and holderNote() then tell
  // what the holder wrote). Throws std::runtime_error when the lock file cannot be opened.
  bool tryAcquire(const std::string& path, std::string_view note = "");
  // Gives the lock up and removes its file (also done by the destructor).
  void release();
  bool held() const { return fd_ >= 0; }
  // The process id the holder wrote into the file; 0 when unknown.
  long holderPid() const { return holder_; }
  // The note the holder wrote; "" when none or unknown.
  const std::string& holderNote() const { return holderNote_; }

 private:
  int fd_ = -1;
  long holder_ = 0;
  std::string holderNote_;
  std::string path_;  // the file held
};

}  // namespace tv::app
