// The speed meter and the speed and size texts.
#include "transfer/tspeed.h"

#include <chrono>
#include <cmath>
#include <cstdio>

namespace tv::transfer {

// Reads a steady clock, so wall-clock changes do not disturb the meter. Only differences between
// readings mean anything.
int64_t TSpeed::tickCount() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void TSpeed::Clear() {
  countStart_ = countEnd_ = lastCount_ = speed_ = 0;
  // All three ticks start equal, so Speed and TotalSpeed report 0 until Count moves lastTick_.
  startTick_ = lastTick_ = speedTick_ = tickCount();
}

void TSpeed::Count(int64_t n) {
  countEnd_ += n;
  lastTick_ = tickCount();
}

int64_t bytesPerSecond(int64_t bytes, int64_t ms) {
  // A zero interval returns 0 rather than dividing by zero. For example, 3000 bytes over 1500 ms
  // gives 2000.
  if (ms == 0) return 0;
  return static_cast<int64_t>(std::nearbyint(static_cast<double>(bytes) / (static_cast<double>(ms) / 1000.0)));
}

int64_t TSpeed::Speed() {
  // With no Count since the last sample, the cached rate is returned. Otherwise the window since
  // that sample is measured and then moved forward.
  if (speedTick_ == lastTick_) return speed_;
  speed_ = bytesPerSecond(countEnd_ - lastCount_, lastTick_ - speedTick_);
  speedTick_ = lastTick_;
  lastCount_ = countEnd_;
  return speed_;
}

int64_t TSpeed::TotalSpeed() const {
  if (lastTick_ == startTick_) return 0;
  return bytesPerSecond(countEnd_ - countStart_, lastTick_ - startTick_);
}

std::string FormatByteSize(int64_t n) {
  if (n < 1024) return std::to_string(n) + " bytes";
  static const char* const units[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
  double v = static_cast<double>(n) / 1024.0;
  int u = 0;
  // The loop stops at EB (u = 5), so larger values stay in EB.
  while (v >= 1024.0 && u < 5) {
    v /= 1024.0;
    ++u;
  }
  // Cut, not rounded, to three significant digits.
  char buf[32];
  // For example, 23450 bytes is 22.9004 KB. floor(229.004) / 10 gives "22.9 KB".
  if (v < 10)
    std::snprintf(buf, sizeof buf, "%.2f %s", std::floor(v * 100) / 100, units[u]);
  else if (v < 100)
    std::snprintf(buf, sizeof buf, "%.1f %s", std::floor(v * 10) / 10, units[u]);
  else
    std::snprintf(buf, sizeof buf, "%.0f %s", std::floor(v), units[u]);
  return buf;
}

std::string FormatSpeed(int64_t n) {
  std::string text = FormatByteSize(n);
  // Exactly 1024 bytes gives "1.00 KB" without parentheses. Only values above 1024 are wrapped.
  return n > 1024 ? "(" + text + "/s)" : text;
}

}  // namespace tv::transfer
