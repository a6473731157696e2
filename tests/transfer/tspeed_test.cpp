/*
 * Checks the text FormatSpeed produces for byte counts, how bytesPerSecond rounds a rate, and how
 * a TSpeed meter accumulates counts after Clear.
 */
#include "transfer/tspeed.h"

#include <gtest/gtest.h>

namespace tv::transfer {

// The expected strings put 1024 and below in bare form and anything above it in parentheses; 1331
// / 1024 is 1.2998, which is cut to 1.29.
TEST(FormatSpeed, Texts) {
  struct Row {
    const char* name;
    int64_t n;
    const char* expected;
  } rows[] = {
      {"bytes", 1000, "1000 bytes"},
      {"exactly 1024 stays bare", 1024, "1.00 KB"},
      {"just above 1024", 1025, "(1.00 KB/s)"},
      {"2048", 2048, "(2.00 KB/s)"},
      {"cut, not rounded", 1331, "(1.29 KB/s)"},
      {"two digits", 23450, "(22.9 KB/s)"},
      {"three digits", 512 * 1024 + 1000, "(512 KB/s)"},
      {"megabytes", 5 * 1024 * 1024, "(5.00 MB/s)"},
      {"gigabytes", 3ll * 1024 * 1024 * 1024, "(3.00 GB/s)"},
      {"zero", 0, "0 bytes"},
  };
  for (const auto& r : rows) EXPECT_EQ(FormatSpeed(r.n), r.expected) << r.name;
}

TEST(TSpeed, RatesRoundHalfToEven) {
  // The second argument acts as milliseconds: 5 bytes over 2000 ms is 2.5.
  EXPECT_EQ(bytesPerSecond(5, 2000), 2);   // 2.5 -> 2
  EXPECT_EQ(bytesPerSecond(7, 2000), 4);   // 3.5 -> 4
  EXPECT_EQ(bytesPerSecond(1000, 500), 2000);
  // Zero elapsed time gives 0 rather than a division.
  EXPECT_EQ(bytesPerSecond(1000, 0), 0);
}

TEST(TSpeed, CountsSinceClear) {
  TSpeed m;
  m.Clear();
  EXPECT_EQ(m.TotalSpeed(), 0);  // no time has passed
  EXPECT_EQ(m.Speed(), 0);
  m.Count(100);
  m.Count(50);
  EXPECT_EQ(m.CountEnd(), 150);
  EXPECT_GE(m.TotalTickCount(), 0);
  // Setting the start also resets the end, so the 150 counted bytes are dropped.
  m.SetCountStart(10);
  EXPECT_EQ(m.CountStart(), 10);
  EXPECT_EQ(m.CountEnd(), 10);
}

}  // namespace tv::transfer
