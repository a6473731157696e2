// The throw-away FTP server of the tests (see ftp_server.h).
#include "support/ftp_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "support/free_port.h"

// Passed to posix_spawn so the interpreter inherits the test process's environment.
extern char** environ;

namespace tv::test {

namespace {

const char* kScript = R"(import sys, logging
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer
logging.basicConfig(level=logging.ERROR)
folder, port, user, password = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
auth = DummyAuthorizer()
auth.add_user(user, password, folder, perm='elr')
auth.add_anonymous(folder, perm='elr')
FTPHandler.authorizer = auth
FTPServer(('127.0.0.1', port), FTPHandler).serve_forever()
)";

}  // namespace

// True only when a fresh connection to port_ reads the three bytes "220" within the 2-second
// receive timeout; a refused connection, a timeout or any other reply counts as not ready yet.
bool FtpServer::greets() const {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port_));
  bool ok = false;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    char reply[8] = {};
    timeval tv{2, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ok = ::read(fd, reply, 3) == 3 && std::string(reply, 3) == "220";
  }
  ::close(fd);
  return ok;
}

FtpServer::FtpServer(const std::string& folder, const std::string& user, const std::string& password) {
  for (int attempt = 0;; ++attempt) {
    // Each attempt takes a new port, because the previous one may have been taken by another
    // program between the probe and the server's bind.
    port_ = freeLowLoopbackPort();
    // Debian's interpreter, which has the package; another one first on PATH may not.
    std::vector<std::string> args{"/usr/bin/python3", "-c", kScript, folder, std::to_string(port_), user, password};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (::posix_spawn(&pid_, "/usr/bin/python3", nullptr, nullptr, argv.data(), environ) != 0)
      throw std::runtime_error("cannot start /usr/bin/python3");
    bool exited = false;
    // Polls up to 200 times at 50 ms, about 10 s in all; a child that has already exited is reaped
    // with WNOHANG and ends the wait early.
    for (int i = 0; i < 200 && !greets(); ++i) {
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
        exited = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Checks the greeting once more after the loop, so a server that answered on the last poll is
    // kept.
    if (!exited && greets()) return;
    // A child that is still running but never greeted is killed and reaped; setting pid_ to -1
    // keeps the destructor from signalling a process that has already been reaped.
    if (!exited) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
    // Three attempts in all (attempt 0, 1 and 2) before giving up.
    if (attempt >= 2) throw std::runtime_error("the FTP server did not start (is python3-pyftpdlib installed?)");
  }
}

// Sends SIGTERM, then waitpid blocks until the child is gone before the destructor returns.
FtpServer::~FtpServer() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
}

}  // namespace tv::test
