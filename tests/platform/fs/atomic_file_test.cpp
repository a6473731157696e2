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

// The writer goes out of scope without a commit: the target keeps old, and the folder holds only
// f.txt, so the temporary file was removed.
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
  // writeFileAtomic writes and commits in one call; the longer old content is replaced whole and
  // no temporary file remains.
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
  // commit(false) refuses to overwrite the existing target and returns false, but the writer keeps
  // its data, so commitAs can place it under a free name; two entries afterwards show the
  // temporary file was used up.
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
  // open fails when the folder is missing, and later write and commit fail as well instead of
  // creating anything; the folder is not made.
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

  // With a 600-second age limit the sweep descends into subfolders and removes only the backdated
  // temporary file, returning 1; the fresh live one, an unrelated hidden file and an ordinary file
  // stay, and a missing root gives 0.
  EXPECT_EQ(removeStaleTempFiles(t.path(), 600), 1);
  EXPECT_FALSE(std::filesystem::exists(stale));
  EXPECT_TRUE(std::filesystem::exists(live.tempPath()));
  EXPECT_TRUE(std::filesystem::exists(t / ".~notours.txt"));
  EXPECT_TRUE(std::filesystem::exists(t / "c.jpg"));
  EXPECT_EQ(removeStaleTempFiles(t / "missing", 600), 0);
}

TEST(FsAtomicFile, EveryKindOfStaleTemporaryFileIsSweptAndNoLinkFollowed) {
  TempFolder t, outside;
  ASSERT_TRUE(createDirectories(t / "soft/UploadFile"));
  const auto old = std::filesystem::file_time_type::clock::now() - std::chrono::hours(7);
  // Each case's file lies below t; stale files are backdated seven hours against a six-hour limit,
  // and swept says whether the sweep must remove the file.
  struct Case {
    const char* name;
    std::string file;  // below t
    bool stale;
    bool swept;
  } cases[] = {{"DownloadOfAKilledRun", "soft/UploadFile/.~tool.zip.Ab12Cd", true, true},
               {"ZipBeingPacked", "soft/UploadFile/.tvz.X1y2Z3", true, true},
               {"FileBeingUnpacked", ".tvx.AAAAAA", true, true},
               {"LivePacking", "soft/.tvz.Q1w2E3", false, false},
               {"NotOursLongerStem", "soft/.tvzz.abcdef", true, false},
               {"NotOursNoDot", "soft/tvz.abcdef", true, false},
               {"NotOursShortTail", "soft/.tvz.abc", true, false}};
  for (const auto& c : cases) {
    t.write(c.file, "x");
    if (c.stale) std::filesystem::last_write_time(t / c.file, old);
  }
  // A stale temporary file outside, reached through a linked folder and a linked file.
  const std::string far = outside.write(".tvz.ZZZZZZ", "not ours to remove");
  std::filesystem::last_write_time(far, old);
  // The linked folder leads outside t, and the linked file points at a stale temporary file there.
  std::filesystem::create_directory_symlink(outside.path(), t / "soft/linked");
  std::filesystem::create_symlink(far, t / "soft/.tvz.LLLLLL");

  // Only the three stale cases are removed: the sweep does not follow the link into the outside
  // folder, the outside file survives, and the linked file is kept even though its name fits.
  EXPECT_EQ(removeStaleTempFiles(t.path(), 6 * 3600), 3);
  for (const auto& c : cases) EXPECT_EQ(exists(t / c.file), !c.swept) << c.name;
  EXPECT_TRUE(exists(far));
  EXPECT_TRUE(std::filesystem::is_symlink(t / "soft/.tvz.LLLLLL"));
}

}  // namespace
}  // namespace tv::fs
