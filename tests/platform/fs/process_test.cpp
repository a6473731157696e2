// Process start and wait: exit codes, programs that cannot start, the working folder, and a
// bounded wait on a process that runs on.
#include "platform/fs/process.h"

#include <gtest/gtest.h>

#include "platform/fs/fs.h"
#include "support/temp_folder.h"

namespace tv::fs {
namespace {

TEST(FsProcess, WaitGivesTheExitCode) {
  auto ok = Process::start({"true"});
  ASSERT_TRUE(ok);
  EXPECT_GT(ok->pid(), 0);
  EXPECT_EQ(ok->wait(), 0);
  auto failing = Process::start({"false"});
  ASSERT_TRUE(failing);
  EXPECT_EQ(failing->wait(), 1);
  EXPECT_EQ(failing->poll(), 1);  // the collected code stays available
}

TEST(FsProcess, MissingProgramDoesNotStart) {
  EXPECT_FALSE(Process::start({"/nonexistent/program"}));
  EXPECT_FALSE(Process::start({}));
}

TEST(FsProcess, RunsInTheGivenWorkingFolder) {
  test::TempFolder t;
  t.write("marker", "");
  auto p = Process::start({"test", "-f", "marker"}, t.path());
  ASSERT_TRUE(p);
  EXPECT_EQ(p->wait(), 0);
}

TEST(FsProcess, BoundedWaitOnARunningProcessThenKill) {
  auto p = Process::start({"sleep", "30"});
  ASSERT_TRUE(p);
  EXPECT_EQ(p->poll(), std::nullopt);
  EXPECT_EQ(p->waitFor(1), std::nullopt);
  p->kill();
  EXPECT_EQ(p->poll(), 128 + 9);
}

TEST(FsProcess, ArgumentsReachTheProgramUnchanged) {
  test::TempFolder t;
  // A name a shell would split or expand arrives as one argument.
  std::string odd = "a b;$(touch x)*";
  t.write(odd, "");
  auto p = Process::start({"test", "-f", odd}, t.path());
  ASSERT_TRUE(p);
  EXPECT_EQ(p->wait(), 0);
  EXPECT_FALSE(exists(t / "x"));
}

struct SplitCase {
  const char* name;
  const char* line;
  std::vector<std::string> args;
};

class SplitCommandLine : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitCommandLine, Splits) { EXPECT_EQ(splitCommandLine(GetParam().line), GetParam().args); }

INSTANTIATE_TEST_SUITE_P(
    Fs, SplitCommandLine,
    testing::Values(SplitCase{"BlanksSeparate", "rar a  -r\tx", {"rar", "a", "-r", "x"}},
                    SplitCase{"QuotesGroupAndVanish", "rar \"my file.rar\" b", {"rar", "my file.rar", "b"}},
                    SplitCase{"EmptyQuotedArgument", "a \"\" b", {"a", "", "b"}},
                    SplitCase{"EscapedQuote", "say \"a \\\"b\\\"\"", {"say", "a \"b\""}},
                    SplitCase{"Empty", "   ", {}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tv::fs
