// Names for stored files: a free name stays, a taken one gives way to a generated or numbered
// one, and no file already in the folder is ever replaced.
#include "toolkit/free_name.h"

#include <gtest/gtest.h>

#include "platform/fs/fs.h"
#include "support/temp_folder.h"

namespace tv::toolkit {
namespace {

struct FreeCase {
  const char* name;
  std::vector<std::string> present;  // files already in the folder
  std::string wanted;
  std::vector<std::string> made;     // what the name maker gives, in turn ("" uses the default)
  std::string expected;              // "" refused; "~" a generated name with the wanted extension
};

class FreeFileName : public testing::TestWithParam<FreeCase> {};

TEST_P(FreeFileName, ChoosesANameNoFileHas) {
  test::TempFolder t;
  for (const auto& f : GetParam().present) t.write(f, "old");
  NameMaker maker;
  size_t turn = 0;
  if (!GetParam().made.empty())
    maker = [&] { return GetParam().made[std::min(turn++, GetParam().made.size() - 1)]; };
  const std::string got = freeFileName(t.path() + "/", GetParam().wanted, maker);
  if (GetParam().expected == "~") {
    // Date and time digits and a number from 100 to 999, then the extension.
    const std::string digits = got.substr(0, got.size() - 4);
    EXPECT_TRUE(got.ends_with(".zip") && digits.size() >= 12 && digits.size() <= 17 &&
                digits.find_first_not_of("0123456789") == std::string::npos)
        << got;
  } else {
    EXPECT_EQ(got, GetParam().expected);
  }
  EXPECT_FALSE(!got.empty() && fs::exists(t / got)) << "the name chosen is free";
}

INSTANTIATE_TEST_SUITE_P(
    Toolkit, FreeFileName,
    testing::Values(FreeCase{"FreeNameKept", {"other.zip"}, "tool.zip", {}, "tool.zip"},
                    FreeCase{"TakenNameGenerated", {"tool.zip"}, "tool.zip", {}, "~"},
                    FreeCase{"MakerNamesTried", {"tool.zip", "a.zip"}, "tool.zip", {"a.zip", "b.zip"}, "b.zip"},
                    FreeCase{"NumberedWhenMadeNamesAreTaken", {"tool.zip", "a.zip"}, "tool.zip", {"a.zip"}, "a_2.zip"},
                    FreeCase{"NumberedWithoutExtension", {"tool", "a", "a_2"}, "tool", {"a"}, "a_3"},
                    FreeCase{"NoFolderPartAllowed", {}, "../x.zip", {}, ""},
                    FreeCase{"NoEmptyName", {}, "", {}, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FreeName, CommitNeverReplacesAndSaysWhichName) {
  test::TempFolder t;
  t.write("tool.zip", "the other program's file");
  fs::AtomicFile f;
  ASSERT_TRUE(f.open(t / "tool.zip"));
  ASSERT_TRUE(f.write("ours"));
  const std::string name = commitUnderFreeName(f, t.path() + "/", "tool.zip");
  ASSERT_NE(name, "");
  EXPECT_NE(name, "tool.zip");
  EXPECT_EQ(fs::readFile(t / "tool.zip").value_or(""), "the other program's file");
  EXPECT_EQ(fs::readFile(t / name).value_or(""), "ours");
  EXPECT_EQ(f.tempPath(), "") << "no temporary file is left";
}

TEST(FreeName, MoveNeverReplaces) {
  test::TempFolder t;
  fs::createDirectory(t / "down");
  fs::createDirectory(t / "soft");
  t.write("soft/tool.zip", "theirs");
  t.write("down/tool.zip", "ours");
  const std::string name = moveUnderFreeName(t / "down/tool.zip", t / "soft/", "tool.zip");
  ASSERT_NE(name, "");
  EXPECT_NE(name, "tool.zip");
  EXPECT_EQ(fs::readFile(t / "soft/tool.zip").value_or(""), "theirs");
  EXPECT_EQ(fs::readFile(t / ("soft/" + name)).value_or(""), "ours");
  EXPECT_FALSE(fs::exists(t / "down/tool.zip"));
  t.write("down/new.zip", "n");
  EXPECT_EQ(moveUnderFreeName(t / "down/new.zip", t / "soft/", "new.zip"), "new.zip");
  EXPECT_EQ(moveUnderFreeName(t / "down/missing.zip", t / "soft/", "missing.zip"), "");
}

}  // namespace
}  // namespace tv::toolkit
