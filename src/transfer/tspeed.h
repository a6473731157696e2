// TSpeed, the transfer speed meter, and FormatSpeed, the speed text of the progress events.
#pragma once

#include <cstdint>
#include <string>

namespace tv::transfer {

// Counts bytes against a monotonic millisecond clock. Seven integers, nothing allocated.
class TSpeed {
 public:
  // Zeroes the counts and starts every clock at now.
  void Clear();
  // Adds n bytes received now.
  void Count(int64_t n);
  int64_t CountStart() const { return countStart_; }
  // Sets the starting count (and the count so far) to n.
  void SetCountStart(int64_t n) { countStart_ = countEnd_ = n; }
  int64_t CountEnd() const { return countEnd_; }
  // Bytes per second since the last sample (takes a new sample when time has passed).
  int64_t Speed();
  // True when more than a second has passed since Speed last sampled.
  bool NewSpeed() const { return lastTick_ > speedTick_ + 1000; }
  // Bytes per second since Clear; 0 before any time has passed.
  int64_t TotalSpeed() const;
  // Milliseconds from Clear to the last Count.
  int64_t TotalTickCount() const { return lastTick_ - startTick_; }

  // The clock the meter reads, in milliseconds (monotonic).
  static int64_t tickCount();

 private:
  int64_t countStart_ = 0, countEnd_ = 0, lastCount_ = 0, speed_ = 0;
  int64_t startTick_ = 0, lastTick_ = 0, speedTick_ = 0;
};

// Rounds bytes / (ms / 1000) to a whole number, halves to even.
int64_t bytesPerSecond(int64_t bytes, int64_t ms);

// The byte-size text of n: "1000 bytes" below 1024, else KB, MB, GB, TB on a base of 1024 cut
// to three significant digits ("1.30 KB", "22.9 KB", "512 MB").
std::string FormatByteSize(int64_t n);
// The speed text of the progress events: FormatByteSize(n), wrapped as "(" + text + "/s)"
// when n is above 1024.
std::string FormatSpeed(int64_t n);

}  // namespace tv::transfer
