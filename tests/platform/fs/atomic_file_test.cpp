// Whole-file writes: a writer that does not finish leaves neither a part of the new file nor
// a changed old one; a refused replacement keeps the data for another name.
#include "platform/fs/fs.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "support/temp_folder.h"

namespace tv::fs {
namespace {

using test::TempFolder;

TEST(FsAtomicFile, UncommittedWriterLeavesOldFileAndNoTemporary) {
  TempFolder t;
  t.write("f.txt", "old");
  {
    AtomicFile w;
    ASSERT_TRUE(w.open(t / "f.txt"));
    ASSERT_TRUE(w.write("new, but cut short"));
  }
  EXPECT_EQ(readFile(t / "f.txt"), "old");
  EXPECT_EQ(list(t.path()).size(), 1u);
}

TEST(FsAtomicFile, CommitReplacesWholeFile) {
  TempFolder t;
  t.write("f.txt", "a much longer old content");
  EXPECT_TRUE(writeFileAtomic(t / "f.txt", "new"));
  EXPECT_EQ(readFile(t / "f.txt"), "new");
  EXPECT_EQ(list(t.path()).size(), 1u);
}

TEST(FsAtomicFile, RefusedReplacementCanCommitUnderAnotherName) {
  TempFolder t;
  t.write("taken.jpg", "first");
  AtomicFile w;
  ASSERT_TRUE(w.open(t / "taken.jpg"));
  ASSERT_TRUE(w.write("second"));
  EXPECT_FALSE(w.commit(false));
  EXPECT_TRUE(w.targetExisted());
  EXPECT_EQ(readFile(t / "taken.jpg"), "first");
  EXPECT_TRUE(w.commitAs(t / "free.jpg", false));
  EXPECT_EQ(readFile(t / "free.jpg"), "second");
  EXPECT_EQ(list(t.path()).size(), 2u);
}

TEST(FsAtomicFile, MissingFolderFailsAndWritesNothing) {
  TempFolder t;
  AtomicFile w;
  EXPECT_FALSE(w.open(t / "nothere/f.txt"));
  EXPECT_FALSE(w.write("x"));
  EXPECT_FALSE(w.commit());
  EXPECT_FALSE(writeFileAtomic(t / "nothere/f.txt", "x"));
  EXPECT_FALSE(exists(t / "nothere"));
}

TEST(FsAtomicFile, StaleTemporaryFilesOfAKilledWriterAreSweptLiveOnesKept) {
  TempFolder t;
  // What a writer killed mid-file leaves behind, in an upload folder below the site.
  AtomicFile killed, live;
  ASSERT_TRUE(createDirectories(t / "article/UploadPic/202401"));
  ASSERT_TRUE(killed.open(t / "article/UploadPic/202401/a.jpg"));
  ASSERT_TRUE(live.open(t / "b.jpg"));
  const std::string stale = killed.tempPath();
  std::filesystem::last_write_time(stale, std::filesystem::file_time_type::clock::now() - std::chrono::hours(2));
  t.write(".~notours.txt", "an ordinary hidden file");
  t.write("c.jpg", "a picture");

  EXPECT_EQ(removeStaleTempFiles(t.path(), 600), 1);
  EXPECT_FALSE(std::filesystem::exists(stale));
  EXPECT_TRUE(std::filesystem::exists(live.tempPath()));
  EXPECT_TRUE(std::filesystem::exists(t / ".~notours.txt"));
  EXPECT_TRUE(std::filesystem::exists(t / "c.jpg"));
  EXPECT_EQ(removeStaleTempFiles(t / "missing", 600), 0);
}

}  // namespace
}  // namespace tv::fs
