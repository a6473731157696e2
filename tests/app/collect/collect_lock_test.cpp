// The per-item run lock: one holder at a time, and a holder that lets its lease pass loses it.
#include "app/collect/collect_lock.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "support/temp_folder.h"

namespace tv::app {
namespace {

using std::chrono::milliseconds;

class RunLockTest : public ::testing::Test {
 protected:
  std::string path() const { return RunLock::pathFor(data.path(), "soft", 4); }
  test::TempFolder data;
};

TEST_F(RunLockTest, AHolderPastItsLeaseLetsTheNextRunIn) {
  struct Row {
    const char* name;
    milliseconds lease;
    bool taken;
  } rows[] = {
      {"lease past", milliseconds(1), true},
      {"lease running", milliseconds(600000), false},
      {"no lease: held while the process holds it", milliseconds(0), false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    RunLock stuck;
    ASSERT_TRUE(stuck.tryAcquire(path(), "stuck run", r.lease));
    std::this_thread::sleep_for(milliseconds(20));
    RunLock next;
    EXPECT_EQ(next.tryAcquire(path(), "next run"), r.taken);
    if (!r.taken) {
      EXPECT_EQ(next.holderNote(), "stuck run");
      EXPECT_EQ(next.holderPid(), static_cast<long>(::getpid()));
      continue;
    }
    // The stuck run letting go later leaves the next run's lock in place.
    stuck.release();
    ASSERT_TRUE(std::filesystem::exists(path()));
    RunLock third;
    EXPECT_FALSE(third.tryAcquire(path()));
    EXPECT_EQ(third.holderNote(), "next run");
    next.release();
    EXPECT_FALSE(std::filesystem::exists(path()));
  }
}

TEST_F(RunLockTest, KeepAliveRenewsTheLeaseUntilRelease) {
  RunLock holder;
  ASSERT_TRUE(holder.tryAcquire(path(), "renewing", milliseconds(1500)));
  holder.keepAlive(milliseconds(1500));
  std::this_thread::sleep_for(milliseconds(2500));  // past the first lease
  RunLock other;
  EXPECT_FALSE(other.tryAcquire(path()));
  EXPECT_EQ(other.holderNote(), "renewing");
  holder.release();
  EXPECT_TRUE(other.tryAcquire(path()));
}

TEST_F(RunLockTest, RenewingKeepsTheModificationTime) {
  // Other servers of a site mark a browser run's file by its modification time.
  RunLock holder;
  ASSERT_TRUE(holder.tryAcquire(path(), "", milliseconds(1)));
  timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path().c_str(), old, 0), 0);
  ASSERT_TRUE(holder.renew(milliseconds(600000)));
  struct stat st {};
  ASSERT_EQ(::stat(path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 1000000000);
  // And the renewed lease holds.
  std::this_thread::sleep_for(milliseconds(20));
  RunLock other;
  EXPECT_FALSE(other.tryAcquire(path()));
}

}  // namespace
}  // namespace tv::app
