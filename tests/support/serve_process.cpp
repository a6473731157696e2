// The `tolvamer serve` child process of the tests.
#include "support/serve_process.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tv::test {

// The argument vector is built before fork, so the child only redirects and calls execv. In the
// child, standard output becomes the pipe's write end and standard error the log file; an execv
// that fails ends the child with 127.
ServeProcess::ServeProcess(const std::string& exe, const std::string& dir, const std::string& log,
                           const std::vector<std::string>& extra)
    : log_(log) {
  std::vector<std::string> args{exe, "serve", dir};
  args.insert(args.end(), extra.begin(), extra.end());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("pipe");
  pid_ = fork();
  if (pid_ == 0) {
    dup2(out[1], 1);
    close(out[0]);
    close(out[1]);
    FILE* err = std::freopen(log.c_str(), "w", stderr);
    (void)err;
    execv(exe.c_str(), argv.data());
    _exit(127);
  }
  // The parent keeps only the read end, so once the child's side closes, reads see end of file and
  // base() stops.
  close(out[1]);
  fromChild_ = out[0];
}

ServeProcess::~ServeProcess() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  if (fromChild_ >= 0) close(fromChild_);
}

std::string ServeProcess::base() {
  std::string line;
  char ch;
  pollfd p{fromChild_, POLLIN, 0};
  // The long limit only keeps a broken build from hanging the test run.
  while (poll(&p, 1, 60000) > 0 && read(fromChild_, &ch, 1) == 1 && ch != '\n') line += ch;
  size_t at = line.find("http://");
  if (at == std::string::npos) return "";
  std::string url = line.substr(at);
  size_t path = url.find('/', 7);
  return path == std::string::npos ? url : url.substr(0, path);
}

// Blocks until the child ends and clears pid_, so the destructor sends no signal afterwards; a
// child ended by a signal gives -1.
int ServeProcess::exitCode() {
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string ServeProcess::log() const {
  std::ifstream in(log_);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace tv::test
