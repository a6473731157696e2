// File services: deletion with and without force, moves that never overwrite, copies,
// folder chains and entry details.
#include "platform/fs/fs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/temp_folder.h"

namespace tv::fs {
namespace {

using test::TempFolder;

// Mode 0444 clears every write bit and leaves read for owner, group and others. The chmod result
// is not checked, so a failure here would only show up as a later expectation failing.
void makeReadOnly(const std::string& path) { ::chmod(path.c_str(), 0444); }

TEST(FsRemove, UnforcedDeletionRefusesReadOnlyFileForcedDeletesIt) {
  TempFolder t;
  std::string f = t.write("ro.txt", "x");
  makeReadOnly(f);
  // The force flag alone decides the outcome: without it the read-only file is refused and stays,
  // and with it the same file is deleted.
  EXPECT_FALSE(removeFile(f, false));
  EXPECT_TRUE(exists(f));
  EXPECT_TRUE(removeFile(f, true));
  EXPECT_FALSE(exists(f));
}

TEST(FsRemove, RemoveFileRefusesFolderAndMissingPath) {
  TempFolder t;
  createDirectory(t / "d");
  // removeFile takes only files. A folder is refused and left standing, and a path that does not
  // exist counts as a failure, not a quiet success.
  EXPECT_FALSE(removeFile(t / "d"));
  EXPECT_TRUE(isDirectory(t / "d"));
  EXPECT_FALSE(removeFile(t / "missing"));
}

TEST(FsRemove, UnforcedTreeDeletionWithReadOnlyFileDeletesNothing) {
  TempFolder t;
  createDirectories(t / "d/a/b");
  t.write("d/a/one.txt", "1");
  makeReadOnly(t.write("d/a/b/two.txt", "2"));
  // Unforced tree removal checks the whole tree before deleting anything. The read-only two.txt
  // two levels down makes it refuse, so even the writable one.txt beside it survives. Forced
  // removal then takes the entire tree.
  EXPECT_FALSE(removeTree(t / "d", false));
  EXPECT_TRUE(exists(t / "d/a/one.txt"));
  EXPECT_TRUE(removeTree(t / "d", true));
  EXPECT_FALSE(exists(t / "d"));
}

TEST(FsRemove, TreeDeletionDoesNotFollowLinksOutOfTheFolder) {
  TempFolder t;
  createDirectory(t / "d");
  createDirectory(t / "keep");
  t.write("keep/precious.txt", "p");
  // d/link points at keep. Removing d must delete the link itself, not the folder it names, so
  // precious.txt outlives the removal.
  ASSERT_EQ(::symlink((t / "keep").c_str(), (t / "d/link").c_str()), 0);
  EXPECT_TRUE(removeTree(t / "d"));
  EXPECT_TRUE(exists(t / "keep/precious.txt"));
}

TEST(FsMove, RefusesExistingTargetAndKeepsBoth) {
  TempFolder t;
  t.write("a.txt", "a");
  t.write("b.txt", "b");
  // Moving onto an existing file fails and leaves both files as they were, source included.
  EXPECT_FALSE(move(t / "a.txt", t / "b.txt"));
  EXPECT_EQ(readFile(t / "a.txt"), "a");
  EXPECT_EQ(readFile(t / "b.txt"), "b");
}

TEST(FsMove, MovesFolderWithContent) {
  TempFolder t;
  createDirectories(t / "src/sub");
  t.write("src/sub/f.txt", "f");
  EXPECT_TRUE(move(t / "src", t / "dst"));
  EXPECT_FALSE(exists(t / "src"));
  EXPECT_EQ(readFile(t / "dst/sub/f.txt"), "f");
  // The source no longer exists after a successful move, so a second move from it must fail.
  EXPECT_FALSE(move(t / "src", t / "other"));
}

TEST(FsCopy, OverwriteFlagDecidesAboutExistingTarget) {
  TempFolder t;
  t.write("a.txt", "new");
  t.write("b.txt", "old");
  // With overwrite false an existing target keeps its old contents; with true it is replaced. A
  // missing source fails and creates no target.
  EXPECT_FALSE(copyFile(t / "a.txt", t / "b.txt", false));
  EXPECT_EQ(readFile(t / "b.txt"), "old");
  EXPECT_TRUE(copyFile(t / "a.txt", t / "b.txt", true));
  EXPECT_EQ(readFile(t / "b.txt"), "new");
  EXPECT_FALSE(copyFile(t / "missing", t / "c.txt"));
  EXPECT_FALSE(exists(t / "c.txt"));
}

TEST(FsFolders, CreateDirectoriesMakesTheChainAndFailsOverAFile) {
  TempFolder t;
  EXPECT_TRUE(createDirectories(t / "x/y/z"));
  EXPECT_TRUE(isDirectory(t / "x/y/z"));
  EXPECT_TRUE(createDirectory(t / "x"));  // an existing folder is a success
  t.write("file", "");
  // A plain file in the way makes single creation fail, and chained creation through it fails as
  // well.
  EXPECT_FALSE(createDirectory(t / "file"));
  EXPECT_FALSE(createDirectories(t / "file/sub"));
}

TEST(FsStat, ReportsSizeKindAndReadOnly) {
  TempFolder t;
  std::string f = t.write("f.bin", std::string(1234, 'x'));
  makeReadOnly(f);
  auto e = stat(f);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->name, "f.bin");
  EXPECT_EQ(e->size, 1234u);
  EXPECT_FALSE(e->isDirectory);
  EXPECT_TRUE(e->readOnly);
  // written is a timespec; a positive second count only shows that a time was filled in.
  EXPECT_GT(e->written.tv_sec, 0);
  EXPECT_EQ(fileSize(f), 1234u);
  // fileSize answers only for files: a folder gives nullopt, and stat of a missing path gives
  // nullopt rather than an error.
  EXPECT_EQ(fileSize(t.path()), std::nullopt);
  EXPECT_EQ(stat(t / "missing"), std::nullopt);
}

TEST(FsNames, FolderAndFileNameOfPath) {
  EXPECT_EQ(fileNameOf("/a/b/c.txt"), "c.txt");
  // folderOf keeps the trailing slash, so folderOf plus fileNameOf rebuilds the path. A bare name
  // has an empty folder.
  EXPECT_EQ(folderOf("/a/b/c.txt"), "/a/b/");
  EXPECT_EQ(fileNameOf("c.txt"), "c.txt");
  EXPECT_EQ(folderOf("c.txt"), "");
}

}  // namespace
}  // namespace tv::fs
