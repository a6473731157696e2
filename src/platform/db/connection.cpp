// Connection: opens the engine a connection string names and runs statements on it.
#include "platform/db/backend.h"
#include "platform/db/connection_string.h"

namespace tv::db {

Connection::Connection() = default;
Connection::~Connection() = default;

void Connection::Open(std::string_view connectionString, bool createIfMissing) {
  Close();
  ParsedConnection parsed = parseConnectionString(connectionString);
  if (parsed.engine == Engine::SQLite)
    backend_ = openSqlite(parsed.target, createIfMissing);
  else
    backend_ = openPostgres(parsed.target);
}

bool Connection::IsOpen() const { return backend_ != nullptr; }

Backend& Connection::backend() const {
  if (!backend_) throw DbError("the connection is closed");
  return *backend_;
}

Engine Connection::engine() const { return backend().engine(); }

std::shared_ptr<Recordset> Connection::Execute(std::string_view sql) {
  Backend& b = backend();
  ResultSet result = b.run(translateSql(sql, b.engine()), {});
  if (!result.hasColumns) return std::make_shared<Recordset>();
  return Recordset::fromRows(std::move(result.names), std::move(result.rows));
}

int64_t Connection::ExecuteParams(std::string_view sql, const std::vector<Variant>& params) {
  Backend& b = backend();
  return b.run(translateSql(sql, b.engine()), params).affected;
}

void Connection::BeginTrans() {
  Backend& b = backend();
  // IMMEDIATE takes SQLite's write lock at once, so two writers queue on the busy timeout
  // instead of one failing when it upgrades a read lock.
  b.run(b.engine() == Engine::SQLite ? "BEGIN IMMEDIATE" : "BEGIN", {});
}

void Connection::CommitTrans() { backend().run("COMMIT", {}); }

void Connection::RollbackTrans() { backend().run("ROLLBACK", {}); }

void Connection::Close() { backend_.reset(); }

std::shared_ptr<Connection> connect(std::string_view connectionString, bool createIfMissing) {
  auto c = std::make_shared<Connection>();
  c->Open(connectionString, createIfMissing);
  return c;
}

}  // namespace tv::db
