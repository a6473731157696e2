// The throw-away Redis server of the tests (see redis_server.h).
#include "support/redis_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "support/free_port.h"

extern char** environ;

namespace tv::test {

namespace fs = std::filesystem;

namespace {

sockaddr_in loopback(int port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  return addr;
}

// Returns the first of the fixed install paths that this process may execute, or an empty string
// when none qualifies, which the constructor turns into an error.
std::string findServer() {
  for (const char* p : {"/usr/bin/redis-server", "/usr/local/bin/redis-server", "/usr/sbin/redis-server"})
    if (::access(p, X_OK) == 0) return p;
  return "";
}

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

// The server counts as ready only when a fresh connection gets a reply to an inline PING that
// starts with +PONG. The two-second receive timeout keeps a server that accepts but never replies
// from blocking the caller. The reply buffer's last byte stays zero, so the text read is always
// terminated.
bool RedisServer::answers() const {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sockaddr_in addr = loopback(port_);
  bool ok = false;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    const char ping[] = "PING\r\n";
    char reply[16] = {};
    timeval tv{2, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ok = ::write(fd, ping, sizeof ping - 1) == static_cast<ssize_t>(sizeof ping - 1) &&
         ::read(fd, reply, sizeof reply - 1) > 0 && std::string(reply).rfind("+PONG", 0) == 0;
  }
  ::close(fd);
  return ok;
}

RedisServer::RedisServer() {
  std::string server = findServer();
  if (server.empty()) throw std::runtime_error("redis-server is not installed (scripts/deps installs it)");
  // mkdtemp replaces the XXXXXX in the buffer in place, so pattern holds the created folder's name
  // afterwards.
  std::string pattern = (fs::temp_directory_path() / "tv-redis-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot create a temporary folder");
  dir_ = pattern;
  std::string log = dir_ + "/server.log";
  for (int attempt = 0;; ++attempt) {
    port_ = freeLoopbackPort();
    // The empty --save value and appendonly no keep Redis from writing data files, and --dir and
    // --logfile keep whatever it does write inside the temporary folder.
    std::vector<std::string> args{server,  "--port", std::to_string(port_), "--bind", "127.0.0.1", "--save", "",
                                  "--appendonly", "no", "--dir", dir_, "--logfile", log, "--daemonize", "no"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (::posix_spawn(&pid_, server.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
      pid_ = -1;
      fs::remove_all(dir_);
      throw std::runtime_error("cannot start " + server);
    }
    bool exited = false;
    // Polls up to 200 times, 50 ms apart (about ten seconds); a child that WNOHANG reaps has died,
    // so waiting stops early.
    for (int i = 0; i < 200 && !answers(); ++i) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        exited = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // The loop also ends when its polls run out, so readiness is checked once more before
    // returning.
    if (!exited && answers()) return;
    std::string why = readFile(log);
    if (!exited) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
    if (attempt >= 2) {  // a port taken between picking the port and the start is worth a retry
      std::error_code ec;
      fs::remove_all(dir_, ec);
      throw std::runtime_error("redis-server did not start:\n" + why);
    }
  }
}

// SIGTERM and then a blocking wait, so the folder is removed only after the process has ended; the
// error_code keeps remove_all from throwing out of the destructor.
RedisServer::~RedisServer() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  std::error_code ec;
  fs::remove_all(dir_, ec);
}

std::string RedisServer::url(int database) const {
  return "redis://127.0.0.1:" + std::to_string(port_) + "/" + std::to_string(database);
}

}  // namespace tv::test
