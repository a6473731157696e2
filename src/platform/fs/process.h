// Starting an outside program and waiting for it, as the archive re-packer runs its archiver.
// Programs are started from an argument list, never through a shell, so no text of ours or of
// a remote site can turn into a second command.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace tv::fs {

class Process {
 public:
  Process() = default;
  // A process still running when its object goes is left to run; its exit is collected
  // without waiting if it has already ended.
  ~Process();
  Process(Process&& other) noexcept;
  Process& operator=(Process&& other) noexcept;
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  // Starts argv[0] (looked up in PATH when it holds no "/") with the arguments, standard input
  // from /dev/null, standard output and error inherited. workDir "" keeps ours.
  // nullopt when the program cannot be started.
  static std::optional<Process> start(const std::vector<std::string>& argv, const std::string& workDir = "");

  // The process id (0 for an empty object).
  pid_t pid() const { return pid_; }
  // Waits until the process ends; its exit code, or 128 + the signal that ended it.
  // -1 for an empty object.
  int wait();
  // Waits at most timeoutMs; nullopt when it is still running then.
  std::optional<int> waitFor(int timeoutMs);
  // The exit code when the process has ended, nullopt while it runs.
  std::optional<int> poll();
  // Ends the process (SIGKILL) if it still runs and collects its exit.
  void kill();

 private:
  explicit Process(pid_t pid) : pid_(pid) {}
  pid_t pid_ = 0;
  std::optional<int> exit_;
};

// Splits a command line into arguments the way the configured commands are written:
// blanks separate, double quotes group (and are removed), "\"" inside quotes is a quote.
std::vector<std::string> splitCommandLine(std::string_view commandLine);

// Blocks the calling thread for ms milliseconds.
void sleepMs(int ms);

}  // namespace tv::fs
