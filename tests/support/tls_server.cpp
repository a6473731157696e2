// The throw-away https server of the tests (see tls_server.h).
#include "support/tls_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <thread>
#include <vector>

#include "support/free_port.h"

// Handed to posix_spawn so each child inherits the test process's environment.
extern char** environ;

namespace tv::test {

namespace {

// Run as python3 -c, so sys.argv[1] to [4] are the folder, port, certificate and key. The silenced
// log_message keeps requests off standard error. Wrapping the listening socket makes accepted
// connections do the TLS handshake.
const char* kServer = R"(import sys, ssl, functools, http.server
folder, port, cert, key = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
class Quiet(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass
handler = functools.partial(Quiet, directory=folder)
server = http.server.ThreadingHTTPServer(('127.0.0.1', port), handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
server.serve_forever()
)";

// The authority, a second one, and the server's key and certificate, in folder.
const char* kKeys = R"(set -e
cd "$1"
key() { openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$1" 2>/dev/null; }
key ca.key; key other.key; key server.key
openssl req -x509 -new -key ca.key -out ca.pem -days 3 -subj "/CN=Tolvamer test authority" 2>/dev/null
openssl req -x509 -new -key other.key -out other.pem -days 3 -subj "/CN=Tolvamer other authority" 2>/dev/null
openssl req -new -key server.key -out server.csr -subj "/CN=127.0.0.1" 2>/dev/null
printf 'subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' > server.ext
openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 3 -extfile server.ext -out server.pem 2>/dev/null
)";

// Spawns args[0] by its path, since posix_spawn does not search PATH, then waits. Returns the exit
// code, or -1 when the spawn fails or the child dies by a signal. The copy exists because argv
// needs non-const char pointers.
int run(const std::vector<std::string>& args) {
  std::vector<std::string> copy = args;
  std::vector<char*> argv;
  for (auto& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A free loopback port above the 16-bit signed range.
int highPort() {
  // Tries up to 50 free ports and keeps the first above 32767; any lower port is discarded.
  for (int i = 0; i < 50; ++i)
    if (int p = freeLoopbackPort(); p > 32767) return p;
  throw std::runtime_error("no free loopback port above 32767");
}

}  // namespace

// A plain TCP connect with no handshake: it shows the Python server is listening, not that TLS
// works.
bool TlsServer::accepts() const {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port_));
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

TlsServer::TlsServer(const std::string& folder) {
  // With sh -c, the word keys becomes $0 and the folder becomes $1, which the script changes into.
  // set -e makes any failed openssl step give a nonzero exit.
  if (run({"/bin/sh", "-c", kKeys, "keys", keys_.path()}) != 0)
    throw std::runtime_error("cannot make the test certificates (is openssl installed?)");
  // Three attempts in all, each on a new port. A failed spawn throws at once, while a child that
  // dies or does not listen within 200 polls of 50 ms is killed if still running, reaped and
  // retried.
  for (int attempt = 0;; ++attempt) {
    port_ = highPort();
    std::vector<std::string> args{"/usr/bin/python3", "-c", kServer, folder, std::to_string(port_),
                                  keys_ / "server.pem", keys_ / "server.key"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (::posix_spawn(&pid_, "/usr/bin/python3", nullptr, nullptr, argv.data(), environ) != 0)
      throw std::runtime_error("cannot start /usr/bin/python3");
    bool exited = false;
    for (int i = 0; i < 200 && !accepts(); ++i) {
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
        exited = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!exited && accepts()) return;
    if (!exited) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
    if (attempt >= 2) throw std::runtime_error("the https server did not start");
  }
}

// keys_ is destroyed after this body runs, so the certificate folder is removed only once the
// server has been stopped and reaped.
TlsServer::~TlsServer() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
}

std::string TlsServer::url(const std::string& path) const {
  return "https://127.0.0.1:" + std::to_string(port_) + path;
}

}  // namespace tv::test
