// tolvamer invoke as a host program sees it: a child process answering each request line
// at once, reading on after bad lines, and ending cleanly at the end of its input.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "support/temp_folder.h"

namespace {

// The executable under test with its standard input and output on pipes.
class InvokeProcess {
 public:
  explicit InvokeProcess(std::vector<std::string> extraArgs = {}) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) throw std::runtime_error("pipe");
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      close(in[0]), close(in[1]), close(out[0]), close(out[1]);
      std::vector<std::string> args{TOLVAMER_EXE, "invoke"};
      args.insert(args.end(), extraArgs.begin(), extraArgs.end());
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(TOLVAMER_EXE, argv.data());
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    toChild_ = in[1];
    fromChild_ = out[0];
  }
  ~InvokeProcess() {
    closeInput();
    if (fromChild_ >= 0) close(fromChild_);
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  void send(const std::string& text) {
    ASSERT_EQ(write(toChild_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  void closeInput() {
    if (toChild_ >= 0) close(toChild_);
    toChild_ = -1;
  }
  // The next answer line; "" when the output ended. The long poll limit only keeps a broken
  // build from hanging the test run.
  std::string readLine() {
    std::string line;
    while (true) {
      size_t nl = buffer_.find('\n');
      if (nl != std::string::npos) {
        line = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        return line;
      }
      pollfd p{fromChild_, POLLIN, 0};
      if (poll(&p, 1, 60000) <= 0) return "<no answer>";
      char chunk[4096];
      ssize_t n = read(fromChild_, chunk, sizeof chunk);
      if (n <= 0) return std::exchange(buffer_, "");
      buffer_.append(chunk, static_cast<size_t>(n));
    }
  }
  // The exit code once the process has ended.
  int wait() {
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  int toChild_ = -1;
  int fromChild_ = -1;
  std::string buffer_;
};

nlohmann::json errorOf(const std::string& line) {
  auto j = nlohmann::json::parse(line, nullptr, false);
  return j.is_object() && j.contains("error") ? j["error"] : nlohmann::json();
}

TEST(InvokeCommandTest, AnswersEachLineBeforeTheNextArrives) {
  InvokeProcess p;
  p.send("{\"progid\":\"Tolvamer.NoSuchClass\",\"member\":\"X\"}\n");
  // The answer comes while the input is still open: the host may wait for it.
  nlohmann::json first = errorOf(p.readLine());
  EXPECT_EQ(first["number"], 429);
  EXPECT_NE(first["description"].get<std::string>().find("Tolvamer.NoSuchClass"), std::string::npos);
  p.send("this is not JSON\r\n\n");
  EXPECT_EQ(errorOf(p.readLine())["number"], 5);
  p.send("{\"handle\":3,\"member\":\"X\"}");  // the last line needs no line break
  p.closeInput();
  EXPECT_EQ(errorOf(p.readLine())["number"], 424);
  EXPECT_EQ(p.readLine(), "");  // nothing more: one answer per request, none for the blank line
  EXPECT_EQ(p.wait(), 0);
}

TEST(InvokeCommandTest, EmptyInputEndsAtOnce) {
  InvokeProcess p;
  p.closeInput();
  EXPECT_EQ(p.readLine(), "");
  EXPECT_EQ(p.wait(), 0);
}

TEST(InvokeCommandTest, ExtraArgumentsAreAUsageError) {
  InvokeProcess p({"unexpected"});
  p.closeInput();
  EXPECT_EQ(p.readLine(), "");
  EXPECT_EQ(p.wait(), 2);
}

TEST(InvokeCommandTest, ASiteFolderMapsPathsIntoItsServedFolder) {
  tv::test::TempFolder folder, outside;
  std::filesystem::create_directories(folder / "site/conf");
  std::ofstream(folder / "tolvamer.toml") << "";
  std::ofstream(folder / "site/conf/a.ini") << "[s]\r\nk=inside\r\n";
  std::ofstream(outside / "a.ini") << "[s]\r\nk=outside\r\n";
  struct Case {
    const char* name;
    std::string path, value;
  };
  for (const Case& c : {Case{"a file inside the site", "/conf/a.ini", "inside"},
                        Case{"a file outside the site", outside / "a.ini", "unknown value"}}) {
    InvokeProcess p({"--site", folder.path()});
    p.send(nlohmann::json{{"progid", "Tolvamer.clsIniFile"}, {"member", "INIFilePath"}, {"kind", "let"},
                          {"args", nlohmann::json::array({c.path})}, {"keep", true}}.dump() + "\n");
    auto kept = nlohmann::json::parse(p.readLine(), nullptr, false);
    ASSERT_TRUE(kept.contains("handle")) << c.name << " " << kept.dump();
    p.send(nlohmann::json{{"handle", kept["handle"]}, {"member", "GetSetting"}, {"args", nlohmann::json::array({"s", "k"})}}.dump() + "\n");
    auto answer = nlohmann::json::parse(p.readLine(), nullptr, false);
    EXPECT_EQ(answer["result"], c.value) << c.name << " " << answer.dump();
    p.closeInput();
    EXPECT_EQ(p.wait(), 0) << c.name;
  }
}

TEST(InvokeCommandTest, AFolderThatIsNoSiteStopsAtOnce) {
  tv::test::TempFolder folder;
  InvokeProcess p({"--site", folder.path()});
  p.closeInput();
  EXPECT_EQ(p.readLine(), "");
  EXPECT_EQ(p.wait(), 1);
}

}  // namespace
