// The arguments of the simple commands, and --help and unknown options for every command.
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <iostream>
#include <sstream>
#include <stdexcept>

#include "app/classes.h"

namespace tv::app {
namespace {

// The third argument to parseCommandLine caps the count of plain arguments, and the second lists
// the options that take a value, given either as "--name value" or as "--name=value".
TEST(CommandLine, ReadsOptionsHelpAndPlainArguments) {
  CommandLine line = parseCommandLine({"dir", "--listen", "127.0.0.1:9000", "--site-db=x=y"},
                                      {"--listen", "--site-db"}, 1);
  EXPECT_FALSE(line.help);
  EXPECT_EQ(line.plain, (std::vector<std::string>{"dir"}));
  EXPECT_EQ(line.value("--listen"), "127.0.0.1:9000");
  // The value is split at the first '=' only, so "--site-db=x=y" keeps "x=y" whole.
  EXPECT_EQ(line.value("--site-db"), "x=y");
  // The two-argument value returns the fallback when the option was not given at all.
  EXPECT_EQ(line.value("--collection-db", "none"), "none");
  // "--bad" is unknown and "a", "b" exceed a cap of 0, yet the call returns with help set instead
  // of throwing: a help flag anywhere outweighs every other fault in the line.
  EXPECT_TRUE(parseCommandLine({"a", "b", "--bad", "-h"}, {}, 0).help);
}

// Each refusal is a std::invalid_argument whose what() must match the message exactly, with the
// same option list and cap of one plain argument for every case.
TEST(CommandLine, RefusesWhatItDoesNotKnow) {
  struct Case {
    const char* name;
    CommandArgs args;
    const char* message;
  } cases[] = {
      {"unknown option", {"--port=1"}, "unknown option '--port'"},
      {"unknown short option", {"-x"}, "unknown option '-x'"},
      {"value missing at the end", {"--listen"}, "--listen needs a value"},
      {"empty value", {"--listen="}, "--listen needs a value"},
      {"given twice", {"--listen=1", "--listen", "2"}, "--listen is given twice"},
      {"one plain argument too many", {"a", "b"}, "one argument too many ('b')"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      parseCommandLine(c.args, {"--listen"}, 1);
      // Reached only when parseCommandLine returned normally; an exception of another type escapes
      // this catch and fails the test instead.
      ADD_FAILURE() << "accepted";
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

// One command run with its standard output and error kept.
struct CommandRun {
  int status;
  std::string out, err;
};
// Swaps the buffers behind std::cout and std::cerr for string streams while the command runs, then
// puts the saved buffers back, so the command's printed text comes back as strings.
CommandRun run(int (*command)(const CommandArgs&), const CommandArgs& args) {
  std::ostringstream out, err;
  std::streambuf* savedOut = std::cout.rdbuf(out.rdbuf());
  std::streambuf* savedErr = std::cerr.rdbuf(err.rdbuf());
  int status = command(args);
  std::cout.rdbuf(savedOut);
  std::cerr.rdbuf(savedErr);
  return {status, out.str(), err.str()};
}

TEST(Commands, EachPrintsItsUsageOnHelpAndRefusesUnknownOptionsWithAPointerToIt) {
  registerAllClasses();
  struct Case {
    const char* name;
    int (*command)(const CommandArgs&);
  } cases[] = {
      {"init", runInit},       {"serve", runServe},     {"passwd", runPasswd},
      {"invoke", runInvoke},   {"collect", runCollect}, {"clean-uploads", runCleanUploads},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string usage = std::string("usage: tolvamer ") + c.name;
    // Before the folder, after it, and short: --help never names a folder, and nothing is made.
    for (const CommandArgs& args : {CommandArgs{"--help"}, CommandArgs{"no-such-folder", "--help"}, CommandArgs{"-h"}}) {
      CommandRun r = run(c.command, args);
      EXPECT_EQ(r.status, 0) << r.err;
      // rfind with a start position of 0 can only match at the beginning, so this checks that the
      // output starts with the usage line.
      EXPECT_EQ(r.out.rfind(usage, 0), 0u) << r.out;
      EXPECT_EQ(r.err, "");
    }
    CommandRun bad = run(c.command, {"--no-such-option"});
    // An unknown option is a usage error: exit status 2 and nothing on standard output.
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(bad.out, "");
    EXPECT_NE(bad.err.find("unknown option"), std::string::npos) << bad.err;
    EXPECT_NE(bad.err.find("--no-such-option"), std::string::npos) << bad.err;
    // The fault and where the usage is: the whole usage would bury the one line that matters.
    EXPECT_EQ(bad.err.rfind(std::string("tolvamer ") + c.name + ": unknown option ", 0), 0u) << bad.err;
    // Either ending is accepted, with the option quoted or bare, as long as the last line points
    // to the command's --help.
    EXPECT_TRUE(bad.err.ends_with(std::string("--no-such-option'\n(tolvamer ") + c.name + " --help says more)\n") ||
                bad.err.ends_with(std::string("--no-such-option\n(tolvamer ") + c.name + " --help says more)\n"))
        << bad.err;
    // The usage text itself must not appear in the error output.
    EXPECT_EQ(bad.err.find(usage), std::string::npos) << bad.err;
  }
}

}  // namespace
}  // namespace tv::app
