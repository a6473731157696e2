// A `tolvamer serve` child process for tests that need the real executable: its standard
// output is read for the address it serves at, its standard error goes to a log file.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace tv::test {

class ServeProcess {
 public:
  // Starts `exe serve dir [extra...]`.
  ServeProcess(const std::string& exe, const std::string& dir, const std::string& log,
               const std::vector<std::string>& extra = {});
  ~ServeProcess();  // SIGTERM, then waits
  ServeProcess(const ServeProcess&) = delete;
  ServeProcess& operator=(const ServeProcess&) = delete;

  // The base URL the server printed ("http://127.0.0.1:N"), or "" when it ended first.
  std::string base();
  // The exit code once the process has ended by itself.
  int exitCode();
  // What it wrote to standard error so far.
  std::string log() const;

 private:
  std::string log_;
  pid_t pid_ = -1;
  int fromChild_ = -1;
};

}  // namespace tv::test
