// A throw-away FTP server for tests (pyftpdlib): serves a folder on 127.0.0.1 at a free port below 32768,
// to anonymous users and to one named user; stopped at the end.
#pragma once

#include <sys/types.h>

#include <string>

namespace tv::test {

class FtpServer {
 public:
  // Starts the server on folder and waits until it greets; throws std::runtime_error when it
  // cannot (python3-pyftpdlib is installed by scripts/deps).
  FtpServer(const std::string& folder, const std::string& user, const std::string& password);
  ~FtpServer();
  FtpServer(const FtpServer&) = delete;
  FtpServer& operator=(const FtpServer&) = delete;
  int port() const { return port_; }

 private:
  bool greets() const;
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace tv::test
