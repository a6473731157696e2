// A throw-away PostgreSQL server for tests: initdb into a temporary folder, listening on
// 127.0.0.1 with a free port and trust authentication; stopped and deleted at the end.
#pragma once

#include <memory>
#include <string>

namespace tv::test {

class PgServer {
 public:
  // Starts a server; throws std::runtime_error (with the server's log) when it cannot.
  // Run as root, the server runs as the "postgres" user in a folder that user owns.
  PgServer();
  // Stops the server and deletes its folder.
  ~PgServer();
  PgServer(const PgServer&) = delete;
  PgServer& operator=(const PgServer&) = delete;

  // libpq "key=value" text for a database of this server.
  std::string connectionString(const std::string& database = "postgres") const;
  // Creates a new empty database named prefix + a number unique in this server, and
  // returns its connection string.
  std::string createDatabase(const std::string& prefix);
  int port() const { return port_; }

  // True when the PostgreSQL server programs are installed.
  static bool available();
  // One server per test binary, started on first use and stopped at exit.
  static PgServer& shared();

 private:
  std::string dir_;
  std::string bin_;
  int port_ = 0;
  int databases_ = 0;
  bool asPostgres_ = false;
  std::string run(const std::string& command) const;
};

}  // namespace tv::test
