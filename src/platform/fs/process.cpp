// Process start and wait on posix_spawn and waitpid.
#include "platform/fs/process.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace tv::fs {

namespace {

// For example, a normal exit 3 gives 3, and a process ended by SIGKILL (9) gives 137. Any other
// status gives -1.
int exitCodeOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace

// An empty, moved-from or already collected object has nothing to collect.
Process::~Process() {
  if (pid_ <= 0 || exit_) return;
  if (poll()) return;
  // Still running: collect its exit in the background so it never lingers as a zombie.
  pid_t pid = pid_;
  // The detached thread only holds a copy of the pid, so it does not depend on this object after
  // it is destroyed.
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

// The moved-from object gets pid 0, so its destructor does nothing.
Process::Process(Process&& other) noexcept : pid_(other.pid_), exit_(other.exit_) {
  other.pid_ = 0;
  other.exit_.reset();
}

Process& Process::operator=(Process&& other) noexcept {
  if (this != &other) {
    // The old process is moved into a temporary whose destructor collects or hands off its exit
    // before this object takes the other one's pid.
    Process dropped(std::move(*this));
    pid_ = other.pid_;
    exit_ = other.exit_;
    other.pid_ = 0;
    other.exit_.reset();
  }
  return *this;
}

std::optional<Process> Process::start(const std::vector<std::string>& argv, const std::string& workDir) {
  if (argv.empty() || argv.front().empty()) return std::nullopt;
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  // posix_spawnp takes char* const*. The pointers refer into argv, which outlives the call, and
  // the list ends with nullptr as exec requires.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  if (::posix_spawn_file_actions_init(&actions) != 0) return std::nullopt;
  ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // The change of folder happens in the child before the program runs, so our own working folder
  // never changes. The result of adding it is not checked.
  if (!workDir.empty()) ::posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str());
  pid_t pid = 0;
  int rc = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  ::posix_spawn_file_actions_destroy(&actions);
  // The file actions are destroyed before this check, so they are freed on failure as well.
  if (rc != 0 || pid <= 0) return std::nullopt;
  return Process(pid);
}

int Process::wait() {
  if (pid_ <= 0) return -1;
  if (exit_) return *exit_;
  int status = 0;
  pid_t r;
  do {
    r = ::waitpid(pid_, &status, 0);
  } while (r < 0 && errno == EINTR);
  // The result is cached, so later wait or poll calls return it without calling waitpid again.
  // When waitpid fails, the cached result is -1.
  exit_ = r == pid_ ? exitCodeOf(status) : -1;
  return *exit_;
}

std::optional<int> Process::poll() {
  if (pid_ <= 0) return -1;
  if (exit_) return exit_;
  int status = 0;
  pid_t r = ::waitpid(pid_, &status, WNOHANG);
  // WNOHANG returns 0 while the child still runs.
  if (r == 0) return std::nullopt;
  exit_ = r == pid_ ? exitCodeOf(status) : -1;
  return exit_;
}

// Polling backs off 1, 2, 4 … up to 50 ms between checks, and each pause is cut to the time left.
// A timeout of 0 or less polls once.
std::optional<int> Process::waitFor(int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  int pause = 1;
  for (;;) {
    if (auto code = poll()) return code;
    auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return std::nullopt;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
    sleepMs(static_cast<int>(std::min<long long>(pause, left)));
    pause = std::min(pause * 2, 50);
  }
}

void Process::kill() {
  if (pid_ <= 0 || exit_) return;
  // Polling first means a pid that has already been collected, and may since belong to another
  // process, is never signalled.
  if (poll()) return;
  ::kill(pid_, SIGKILL);
  wait();
}

// A \" becomes a literal quote wherever it appears. An empty pair "" still yields an empty
// argument because inArg is set. For example, a "b c" \"d gives a, b c and "d.
std::vector<std::string> splitCommandLine(std::string_view commandLine) {
  std::vector<std::string> out;
  std::string current;
  bool inArg = false, quoted = false;
  for (size_t i = 0; i < commandLine.size(); ++i) {
    char c = commandLine[i];
    if (c == '\\' && i + 1 < commandLine.size() && commandLine[i + 1] == '"') {
      current += '"';
      inArg = true;
      ++i;
    } else if (c == '"') {
      quoted = !quoted;
      inArg = true;
    } else if ((c == ' ' || c == '\t') && !quoted) {
      if (inArg) out.push_back(std::move(current));
      current.clear();
      inArg = false;
    } else {
      current += c;
      inArg = true;
    }
  }
  if (inArg) out.push_back(std::move(current));
  return out;
}

// Zero or negative durations return at once.
void sleepMs(int ms) {
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace tv::fs
