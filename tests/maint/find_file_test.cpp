// clsFindFile: events and lists over a two-level tree, filters, content search across block
// borders, cancel from a handler, a second search refused while one runs, and by-name lists.
#include "maint/find_file.h"

#include <algorithm>
#include <gtest/gtest.h>

#include "platform/automation/convert.h"
#include "platform/automation/registry.h"
#include "platform/fs/fs.h"
#include "toolkit/temp_site.h"
#include "toolkit/vbprocess.h"

namespace tv::maint {
namespace {

// Each test starts from the same tree under t: 1.txt (5 bytes), a/2.txt (3 bytes), a/b/3.dat (2
// bytes) and the empty folder c. The fixture's handler records each event as its name plus the
// path below the physical root.
class FindFile : public testing::Test {
 protected:
  void SetUp() override {
    fs::createDirectories(site.physical("t/a/b"));
    fs::createDirectories(site.physical("t/c"));
    site.folder.write("t/1.txt", "12345");
    site.folder.write("t/a/2.txt", "abc");
    site.folder.write("t/a/b/3.dat", "xy");
    find = std::make_shared<clsFindFile>();
    // The first argument carries the physical path. Cutting root().size() characters turns the
    // physical path of t/a/2.txt into "/a/2.txt", so the expectations do not depend on where the
    // temporary site lives.
    find->subscribe([this](std::string_view e, Args& a) { events.push_back(std::string(e) + " " + toText(a[0]).substr(root().size())); });
  }
  std::string root() const { return site.physical("t"); }
  test::TempSite site;
  std::shared_ptr<clsFindFile> find;
  std::vector<std::string> events;
};

// A recursive "*.*" search reports each folder twice, as FileFound and as FolderFound. The file
// count of 6 is therefore the three files plus the three folders, while the size total of 10 is 5
// + 3 + 2 from the files alone.
TEST_F(FindFile, RecursiveAllReportsEveryEntryAndFolder) {
  EXPECT_EQ(find->srFiles(0), "");
  ASSERT_TRUE(find->BeginSearch("/t", "*.*", true));
  // Only the set of events is checked, not the order in which the tree is walked.
  std::sort(events.begin(), events.end());
  EXPECT_EQ(events, (std::vector<std::string>{"FileFound /1.txt", "FileFound /a", "FileFound /a/2.txt", "FileFound /a/b",
                                              "FileFound /a/b/3.dat", "FileFound /c", "FolderFound /a", "FolderFound /a/b",
                                              "FolderFound /c"}));
  EXPECT_EQ(find->srNumFoldersFound(), 3);
  EXPECT_EQ(find->srNumFilesFound(), 6);
  EXPECT_EQ(find->srTotalSizeOfFilesFound(), 10.0);
  // The root is kept as the site path that was given, not as the physical path the search walked.
  EXPECT_EQ(find->srRootPath(), "/t");
  EXPECT_TRUE(find->srWasRecursiveSearch());
  // An index past the end gives empty text rather than an error, just as index 0 did before any
  // search.
  EXPECT_EQ(find->srFiles(99), "");
  EXPECT_EQ(find->state(), clsFindFile::kIdle);
}

// The pattern only selects files: "*.txt" still counts all three folders, so the walk descends
// into folders whose names do not match. A non-recursive search sees only 1.txt. A missing root,
// or one that climbs out of the site, still returns true but finds nothing.
TEST_F(FindFile, FilterStillDescends) {
  ASSERT_TRUE(find->BeginSearch("/t", "*.txt", true));
  EXPECT_EQ(find->srNumFilesFound(), 2);
  EXPECT_EQ(find->srNumFoldersFound(), 3);
  ASSERT_TRUE(find->BeginSearch("/t", "*.txt", false));
  EXPECT_EQ(find->srNumFilesFound(), 1);
  ASSERT_TRUE(find->BeginSearch("/missing", "*.*", true));
  EXPECT_EQ(find->srNumFilesFound(), 0);
  ASSERT_TRUE(find->BeginSearch("/../..", "*.*", true));  // outside the site: nothing
  EXPECT_EQ(find->srNumFilesFound(), 0);
}

// Content matches compare bytes exactly, so "need" does not find "NEED". A missing file gives -1.
TEST_F(FindFile, ContentSearch) {
  std::string big(1500, '.');
  big.replace(510, 4, "NEED");  // across the first block border
  site.folder.write("t/big.txt", big);
  // 508 dots plus NEED make a 512-byte file whose match fills its last four bytes.
  site.folder.write("t/exact.txt", std::string(508, '.') + "NEED");
  struct Case { const char* file; std::string text; int16_t expected; };
  for (const Case& c : {Case{"t/big.txt", "NEED", 1}, Case{"t/big.txt", "need", 0}, Case{"t/exact.txt", "NEED", 1},
                        Case{"t/1.txt", "234", 1}, Case{"t/missing.txt", "x", -1}}) {
    // The text is copied because SearchFileContents may shorten the string it is handed, as the
    // 600-byte case below shows.
    std::string text = c.text;
    EXPECT_EQ(find->SearchFileContents("/" + std::string(c.file), text), c.expected) << c.file << " " << c.text;
  }
  std::string longText(600, 'x');
  find->SearchFileContents("/t/1.txt", longText);
  // A search text longer than 511 bytes is cut down in place to 511.
  EXPECT_EQ(longText.size(), 511u);
  // With a content text, only big.txt and exact.txt count, and no folder is reported through
  // FolderFound.
  ASSERT_TRUE(find->BeginSearch("/t", "*.*", true, "NEED"));
  EXPECT_EQ(find->srNumFilesFound(), 2);
  EXPECT_EQ(std::count_if(events.begin(), events.end(), [](const std::string& e) { return e.rfind("FolderFound", 0) == 0; }), 0);
}

// A second handler, added next to the fixture's one, acts on the first FileFound. A nested
// BeginSearch is refused with false while the first search runs. CancelSearch then stops the walk,
// so only that one entry is counted and the state ends as kCancelled.
TEST_F(FindFile, CancelAndNestedSearchFromHandlers) {
  bool nested = true;
  find->subscribe([&](std::string_view e, Args&) {
    if (e == "FileFound") {
      nested = find->BeginSearch("/t", "*.*", true);
      find->CancelSearch();
    }
  });
  ASSERT_TRUE(find->BeginSearch("/t", "*.*", true));
  EXPECT_FALSE(nested);
  EXPECT_EQ(find->state(), clsFindFile::kCancelled);
  EXPECT_EQ(find->srNumFilesFound(), 1);
  EXPECT_EQ(find->srRootPath(), "/t");
}

// The same calls are made by name, as a script host makes them. srGetFiles fills its argument with
// an array of physical paths, srFiles is read as a property, and ClearResults empties the file
// count and the root path.
TEST_F(FindFile, ByNameLists) {
  Args args{Variant("/t"), Variant("*.dat"), Variant(true)};
  EXPECT_TRUE(toBool(find->invoke("BeginSearch", CallKind::Method, args)));
  Args out{Variant()};
  EXPECT_TRUE(toBool(find->invoke("srGetFiles", CallKind::Method, out)));
  ASSERT_TRUE(out[0].isArray());
  EXPECT_EQ(toText(out[0].asArray()->at(0)), site.physical("t/a/b/3.dat"));
  Args idx{Variant(int32_t{5})};
  EXPECT_EQ(toText(find->invoke("srFiles", CallKind::PropertyGet, idx)), "");
  // The explicit length of 5 keeps the embedded NUL in the string; StripNulls keeps only the text
  // before it.
  EXPECT_EQ(toText(find->call("StripNulls", {Variant(std::string("ab\0cd", 5))})), "ab");
  find->call("ClearResults");
  EXPECT_EQ(toLong(find->get("srNumFilesFound")), 0);
  EXPECT_EQ(toText(find->get("srRootPath")), "");
}

// As a host page uses it: created by ProgID inside the request, with no other object having
// filled this thread's page slots, and still mapping through its page after another object
// of the page came and went (emptying the shared Server slot).
TEST(FindFileInAHostPage, SearchesInsideTheSiteOnly) {
  registerClsFindFile();
  // Clears this thread's page slots so the object is created with none of them filled.
  host::resetThreadState();
  test::TempFolder site, outside;
  fs::createDirectory(site / "docs");
  site.write("docs/a.txt", "x");
  outside.write("b.txt", "y");
  page::MemoryHost host;
  host.setSiteRoot(site.path());
  struct Case {
    const char* name;
    std::string root;
    int32_t files;
  };
  // Inside the site, given either as a site path or as a physical path, the search finds
  // docs/a.txt. Outside the site it still returns true but finds nothing.
  for (const Case& c : {Case{"site path", "/docs", 1}, Case{"physical path inside the site", site / "docs", 1},
                        Case{"physical path outside the site", outside.path(), 0}, Case{"climbing out", "/../..", 0}}) {
    // Starts at -1 so that a run that never reaches the assignment fails the check below.
    int32_t found = -1;
    host.newRequest();
    host.run([&] {
      auto find = CreateObject("Tolvamer.clsFindFile");
      { toolkit::VBProcess other; }
      EXPECT_TRUE(toBool(find->call("BeginSearch", {Variant(c.root), Variant("*.*"), Variant(true)}))) << c.name;
      found = toLong(find->get("srNumFilesFound"));
    });
    EXPECT_EQ(found, c.files) << c.name;
  }
  // Leaves the thread state empty for the tests that follow.
  host::resetThreadState();
}

}  // namespace
}  // namespace tv::maint
