// The throw-away PostgreSQL server of the tests (see pg_server.h).
#include "support/pg_server.h"

#include <pwd.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "support/free_port.h"

namespace tv::test {

namespace fs = std::filesystem;

namespace {

// The newest installed server's program folder, "" when none.
std::string findBinDir() {
  // atoi turns a folder name such as "16" into 16; a non-numeric name gives 0. Only folders
  // holding both initdb and pg_ctl count, and the highest number wins. A missing
  // /usr/lib/postgresql sets ec and yields "".
  std::string best;
  int bestVersion = -1;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/usr/lib/postgresql", ec)) {
    int version = std::atoi(entry.path().filename().c_str());
    if (version > bestVersion && fs::exists(entry.path() / "bin" / "initdb") && fs::exists(entry.path() / "bin" / "pg_ctl")) {
      bestVersion = version;
      best = (entry.path() / "bin").string();
    }
  }
  return best;
}

// A port on 127.0.0.1 that nothing listens on right now.
std::string readFile(const std::string& path) {
  // A file that cannot be opened reads as "".
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

bool PgServer::available() { return !findBinDir().empty(); }

std::string PgServer::run(const std::string& command) const {
  // Every command's output is appended to commands.log in the server folder; a nonzero status
  // throws with both commands.log and server.log attached.
  std::string full = asPostgres_ ? "runuser -u postgres -- " + command : command;
  full += " >>" + dir_ + "/commands.log 2>&1";
  int rc = std::system(full.c_str());
  if (rc != 0) throw std::runtime_error("command failed (" + std::to_string(rc) + "): " + command + "\n" + readFile(dir_ + "/commands.log") + readFile(dir_ + "/server.log"));
  return {};
}

PgServer::PgServer() {
  bin_ = findBinDir();
  if (bin_.empty()) throw std::runtime_error("PostgreSQL server programs are not installed");
  std::string pattern = (fs::temp_directory_path() / "tv-pg-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place, so pattern then names the created folder.
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot create a temporary folder");
  dir_ = pattern;
  // PostgreSQL refuses to run as root: hand the folder to the postgres user.
  asPostgres_ = ::geteuid() == 0;
  if (asPostgres_) {
    passwd* pw = ::getpwnam("postgres");
    if (!pw) throw std::runtime_error("running as root but there is no postgres user");
    if (::chown(dir_.c_str(), pw->pw_uid, pw->pw_gid) != 0) throw std::runtime_error("cannot chown " + dir_);
  }
  try {
    // --no-sync, fsync=off and full_page_writes=off drop durability, which a cluster deleted at
    // the end does not need; -k places the Unix socket in the temporary folder.
    run(bin_ + "/initdb -D " + dir_ + "/data -U postgres --auth=trust -E UTF8 --locale=C.UTF-8 --no-sync");
    // initdb runs once; only the start is retried, each time on a fresh port, three times in all,
    // since the port can be taken between the probe and the start.
    for (int attempt = 0;; ++attempt) {
      port_ = freeLoopbackPort();
      try {
        run(bin_ + "/pg_ctl -D " + dir_ + "/data -l " + dir_ + "/server.log -w -t 60 -o \"-c listen_addresses=127.0.0.1 -p " +
            std::to_string(port_) + " -k " + dir_ + " -c fsync=off -c full_page_writes=off\" start");
        break;
      } catch (const std::runtime_error&) {
        if (attempt >= 2) throw;
      }
    }
  } catch (...) {
    std::error_code ec;
    fs::remove_all(dir_, ec);
    throw;
  }
}

// Immediate mode stops without a clean shutdown; errors are swallowed so the destructor never
// throws, and the folder is removed either way.
PgServer::~PgServer() {
  try {
    run(bin_ + "/pg_ctl -D " + dir_ + "/data -m immediate -w stop");
  } catch (const std::exception&) {
  }
  std::error_code ec;
  fs::remove_all(dir_, ec);
}

std::string PgServer::connectionString(const std::string& database) const {
  return "host=127.0.0.1 port=" + std::to_string(port_) + " dbname=" + database + " user=postgres connect_timeout=10";
}

std::string PgServer::createDatabase(const std::string& prefix) {
  // Numbers count up from 1 per server, so prefix "t" gives t1, t2 and so on; the name is
  // double-quoted in SQL, so its letter case is kept.
  std::string name = prefix + std::to_string(++databases_);
  run(bin_ + "/psql -X -q -h 127.0.0.1 -p " + std::to_string(port_) + " -U postgres -d postgres -c 'CREATE DATABASE \"" + name + "\"'");
  return connectionString(name);
}

PgServer& PgServer::shared() {
  // A function-local static is built on the first call, with initialisation that C++ makes
  // thread-safe, and is destroyed at program exit.
  static PgServer server;
  return server;
}

}  // namespace tv::test
