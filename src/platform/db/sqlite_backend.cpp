// The SQLite engine: WAL journal and a busy timeout, so concurrent page requests wait for
// each other instead of failing; dates kept as "YYYY-MM-DD HH:MM:SS" text; open handles and
// their prepared statements kept per thread between connections.
#include <sqlite3.h>

#include <sys/stat.h>

#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/automation/convert.h"
#include "platform/db/backend.h"

namespace tv::db {

namespace {

constexpr int kBusyTimeoutMs = 10000;

bool isDateType(const char* declared) {
  if (!declared) return false;
  std::string t(declared);
  for (char& c : t) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return t.find("DATE") != std::string::npos || t.find("TIME") != std::string::npos;
}

Variant integerValue(sqlite3_int64 v) {
  if (v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max())
    return Variant(static_cast<int32_t>(v));
  return Variant(static_cast<double>(v));
}

// One open database handle with its prepared statements. A page opens and closes its
// connections on every request; the handle outlives the Connection in a per-thread pool,
// so the next request on that thread skips opening the file, reading the schema and
// preparing the statements it ran before.
struct Handle {
  sqlite3* db = nullptr;
  std::string path;
  dev_t device = 0;
  ino_t inode = 0;

  // Prepared statements by text, most recently used first.
  static constexpr size_t kStatementCap = 48;
  std::list<std::pair<std::string, sqlite3_stmt*>> statements;
  std::unordered_map<std::string_view, decltype(statements)::iterator> byText;

  // Primary-key columns by table, valid for the schema version they were read at.
  std::unordered_map<std::string, std::string> primaryKeys;
  int64_t keysVersion = -1;

  ~Handle() {
    for (auto& [text, stmt] : statements) sqlite3_finalize(stmt);
    // Closing the last handle of a database deletes its "-wal" and "-shm" files by name.
    // When the name has come to mean another file since this one was opened, those belong
    // to the other database now and must stay.
    if (db && !path.empty() && !current()) {
      int keep = 1;
      sqlite3_file_control(db, "main", SQLITE_FCNTL_PERSIST_WAL, &keep);
    }
    sqlite3_close_v2(db);
  }

  // True while the path still names the file this handle has open.
  bool current() const {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && st.st_dev == device && st.st_ino == inode;
  }

  sqlite3_stmt* cached(std::string_view sql) {
    auto it = byText.find(sql);
    if (it == byText.end()) return nullptr;
    statements.splice(statements.begin(), statements, it->second);
    return it->second->second;
  }
  void keep(std::string_view sql, sqlite3_stmt* stmt) {
    if (statements.size() >= kStatementCap) {
      byText.erase(statements.back().first);
      sqlite3_finalize(statements.back().second);
      statements.pop_back();
    }
    statements.emplace_front(std::string(sql), stmt);
    byText.emplace(statements.front().first, statements.begin());
  }
};

// Set once the thread's pool is destroyed at thread exit: connections that other
// thread-local objects still hold then close their handles instead of pooling them.
thread_local bool poolGone = false;

// Idle handles of this thread, newest last. A handle is taken again only for the same path
// while that path still names the file it has open (the open descriptor keeps the inode
// from being reused, so a replaced or deleted file is always noticed).
class HandlePool {
 public:
  static constexpr size_t kCap = 4;
  std::unique_ptr<Handle> take(const std::string& path) {
    for (size_t i = idle_.size(); i-- > 0;) {
      if (idle_[i]->path != path) continue;
      std::unique_ptr<Handle> h = std::move(idle_[i]);
      idle_.erase(idle_.begin() + static_cast<std::ptrdiff_t>(i));
      if (h->current()) return h;
      return nullptr;  // stale: dropped here, opened afresh by the caller
    }
    return nullptr;
  }
  void give(std::unique_ptr<Handle> h) {
    if (idle_.size() >= kCap) idle_.erase(idle_.begin());
    idle_.push_back(std::move(h));
  }

  ~HandlePool() { poolGone = true; }

 private:
  std::vector<std::unique_ptr<Handle>> idle_;
};

HandlePool* pool() {
  if (poolGone) return nullptr;
  thread_local HandlePool p;
  return &p;
}

std::unique_ptr<Handle> openHandle(const std::string& path, bool createIfMissing) {
  // No process-wide memory statistics: they are never read, and keeping them takes a global
  // lock on every allocation of every connection. (Refused, harmlessly, when SQLite was
  // already set up by someone else.)
  static const int configured = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
  (void)configured;
  auto h = std::make_unique<Handle>();
  h->path = path;
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX | (createIfMissing ? SQLITE_OPEN_CREATE : 0);
  int rc = sqlite3_open_v2(path.c_str(), &h->db, flags, nullptr);
  if (rc != SQLITE_OK) {
    std::string msg = h->db ? sqlite3_errmsg(h->db) : sqlite3_errstr(rc);
    throw DbError("cannot open database " + path + ": " + msg);
  }
  sqlite3_busy_timeout(h->db, kBusyTimeoutMs);
  // A file that is not a database fails here rather than at the first page query.
  char* err = nullptr;
  rc = sqlite3_exec(h->db, "PRAGMA journal_mode=WAL", nullptr, nullptr, &err);
  if (rc != SQLITE_OK && rc != SQLITE_READONLY) {
    std::string msg = err ? err : sqlite3_errstr(rc);
    sqlite3_free(err);
    throw DbError("cannot open database " + path + ": " + msg);
  }
  sqlite3_free(err);
  // With the WAL journal, NORMAL syncs at checkpoints instead of at every commit: a crash
  // of the process loses nothing, a power cut at most the last commits, and the file stays
  // consistent either way.
  sqlite3_exec(h->db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    h->device = st.st_dev;
    h->inode = st.st_ino;
  } else {
    h->path.clear();  // not a plain file (":memory:", a URI): never pooled
  }
  return h;
}

// A SELECT whose condition spells its values as '...' literals (the pages build such
// statements by concatenation: "... WHERE title='" + title + "'") is run as the same text
// with "?" in their place and the values bound, so one prepared statement serves every
// value. Only literals after the first WHERE outside quotes are replaced: the result's
// column names never change. Returns false (nothing to do) for any other statement.
bool bindWhereLiterals(std::string_view sql, std::string& shape, std::vector<Variant>& values) {
  size_t i = 0;
  while (i < sql.size() && std::isspace(static_cast<unsigned char>(sql[i]))) ++i;
  if (sql.size() - i < 6 || sqlite3_strnicmp(sql.data() + i, "SELECT", 6) != 0) return false;
  // Find the first WHERE outside literals and quoted names.
  size_t where = std::string_view::npos;
  char quote = 0;
  for (size_t k = i; k < sql.size(); ++k) {
    const char c = sql[k];
    if (quote) {
      if (c == quote) quote = 0;
      continue;
    }
    if (c == '\'' || c == '"' || c == '`') {
      quote = c == '`' ? '`' : c;
      continue;
    }
    if (c == '[') {
      quote = ']';
      continue;
    }
    if (c == '?') return false;  // already has parameters
    if ((c == 'W' || c == 'w') && sql.size() - k >= 5 && sqlite3_strnicmp(sql.data() + k, "WHERE", 5) == 0 &&
        (k == 0 || !(std::isalnum(static_cast<unsigned char>(sql[k - 1])) || sql[k - 1] == '_')) &&
        (k + 5 == sql.size() || !(std::isalnum(static_cast<unsigned char>(sql[k + 5])) || sql[k + 5] == '_'))) {
      where = k;
      break;
    }
  }
  if (where == std::string_view::npos) return false;
  shape.assign(sql.substr(0, where));
  quote = 0;
  for (size_t k = where; k < sql.size(); ++k) {
    const char c = sql[k];
    if (quote) {
      shape += c;
      if (c == quote) quote = 0;
      continue;
    }
    if (c == '"' || c == '`' || c == '[') {
      quote = c == '[' ? ']' : c;
      shape += c;
      continue;
    }
    if (c == '?') return false;
    if (c != '\'') {
      shape += c;
      continue;
    }
    // A literal: '' inside stands for one apostrophe.
    std::string value;
    size_t e = k + 1;
    for (;; ++e) {
      if (e >= sql.size()) return false;  // unterminated: let the engine report it
      if (sql[e] == '\'') {
        if (e + 1 < sql.size() && sql[e + 1] == '\'') {
          value += '\'';
          ++e;
          continue;
        }
        break;
      }
      value += sql[e];
    }
    // A literal glued to a word (X'..', N'..') or followed by one is left as written.
    if (k > 0 && (std::isalnum(static_cast<unsigned char>(sql[k - 1])) || sql[k - 1] == '_')) return false;
    shape += '?';
    values.emplace_back(std::move(value));
    k = e;
  }
  return !values.empty();
}

class SqliteBackend : public Backend {
 public:
  SqliteBackend(const std::string& path, bool createIfMissing) {
    if (HandlePool* p = pool()) handle_ = p->take(path);
    if (!handle_) handle_ = openHandle(path, createIfMissing);
    db_ = handle_->db;
  }
  ~SqliteBackend() override {
    // A transaction left open is dropped, as closing the database would; the handle goes
    // back to the pool only when it is clean.
    if (handle_->path.empty()) return;
    if (!sqlite3_get_autocommit(db_) && sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr) != SQLITE_OK) return;
    if (HandlePool* p = pool()) p->give(std::move(handle_));
  }

  Engine engine() const override { return Engine::SQLite; }

  std::string quote(std::string_view name) const override {
    std::string out = "\"";
    for (char c : name) {
      if (c == '"') out += '"';
      out += c;
    }
    return out + "\"";
  }

  ResultSet run(std::string_view sql, const std::vector<Variant>& params) override {
    if (params.empty() && sql.find('\'') != std::string_view::npos) {
      std::string shape;
      std::vector<Variant> values;
      if (bindWhereLiterals(sql, shape, values)) return prepared(shape, values);
    }
    return prepared(sql, params);
  }

  ResultSet prepared(std::string_view sql, const std::vector<Variant>& params) {
    sqlite3_stmt* stmt = handle_->cached(sql);
    if (!stmt) {
      const char* tail = nullptr;
      int rc = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt, &tail);
      if (rc != SQLITE_OK) throw DbError(sqlite3_errmsg(db_));
      if (!stmt) throw DbError("empty statement");
      // One statement per call: a second one smuggled in after a ";" is refused.
      for (const char* p = tail; p && p < sql.data() + sql.size(); ++p)
        if (!std::isspace(static_cast<unsigned char>(*p)) && *p != ';') {
          sqlite3_finalize(stmt);
          throw DbError("only one statement may be run at a time");
        }
      handle_->keep(sql, stmt);
    }
    // The statement is reset and its values unbound however this call ends, so a cached
    // statement never holds a read lock or an old value between calls.
    Resetter guard{stmt};
    if (sqlite3_bind_parameter_count(stmt) != static_cast<int>(params.size()))
      throw DbError("statement expects " + std::to_string(sqlite3_bind_parameter_count(stmt)) + " parameters");
    for (size_t i = 0; i < params.size(); ++i) bind(stmt, static_cast<int>(i + 1), params[i]);
    int rc = SQLITE_OK;

    ResultSet rs;
    int cols = sqlite3_column_count(stmt);
    rs.hasColumns = cols > 0;
    for (int c = 0; c < cols; ++c) rs.names.emplace_back(sqlite3_column_name(stmt, c));
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
      std::vector<Variant> row;
      row.reserve(cols);
      for (int c = 0; c < cols; ++c) row.push_back(read(stmt, c));
      rs.rows.push_back(std::move(row));
    }
    if (rc != SQLITE_DONE) throw DbError(sqlite3_errmsg(db_));
    rs.affected = sqlite3_changes64(db_);
    return rs;
  }

  std::string primaryKey(const std::string& table) override {
    // Remembered per handle for as long as the schema stays the same.
    ResultSet version = run("PRAGMA schema_version", {});
    const int64_t v = version.rows.empty() ? -1 : toLong(version.rows[0][0]);
    if (v != handle_->keysVersion) {
      handle_->primaryKeys.clear();
      handle_->keysVersion = v;
    }
    auto known = handle_->primaryKeys.find(table);
    if (known != handle_->primaryKeys.end()) return known->second;
    std::string key = readPrimaryKey(table);
    handle_->primaryKeys.emplace(table, key);
    return key;
  }

 private:
  std::string readPrimaryKey(const std::string& table) {
    ResultSet info = run("PRAGMA table_info(" + quote(table) + ")", {});
    std::string key;
    int keys = 0;
    for (const auto& row : info.rows) {
      // cid, name, type, notnull, dflt_value, pk
      if (row.size() >= 6 && row[5].type() == VarType::Long && row[5].asLong() > 0) {
        key = toTextOrEmpty(row[1]);
        ++keys;
      }
    }
    return keys == 1 ? key : std::string();
  }

  struct Resetter {
    sqlite3_stmt* stmt;
    ~Resetter() {
      sqlite3_reset(stmt);
      sqlite3_clear_bindings(stmt);
    }
  };

  void bind(sqlite3_stmt* stmt, int i, const Variant& v) {
    int rc = SQLITE_OK;
    switch (v.type()) {
      case VarType::Empty:
      case VarType::Null:
      case VarType::Error:
        rc = sqlite3_bind_null(stmt, i);
        break;
      case VarType::Boolean:
        rc = sqlite3_bind_int(stmt, i, v.asBool() ? 1 : 0);
        break;
      case VarType::Integer:
        rc = sqlite3_bind_int(stmt, i, v.asInteger());
        break;
      case VarType::Long:
        rc = sqlite3_bind_int(stmt, i, v.asLong());
        break;
      case VarType::Currency:
      case VarType::Double: {
        double d = toDouble(v);
        if (d == std::floor(d) && std::fabs(d) < 9.0e15)
          rc = sqlite3_bind_int64(stmt, i, static_cast<sqlite3_int64>(d));
        else
          rc = sqlite3_bind_double(stmt, i, d);
        break;
      }
      case VarType::Date: {
        std::string t = dateText(v.asDate());
        rc = sqlite3_bind_text(stmt, i, t.data(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
        break;
      }
      case VarType::String:
        rc = sqlite3_bind_text(stmt, i, v.asString().data(), static_cast<int>(v.asString().size()), SQLITE_TRANSIENT);
        break;
      case VarType::Array:
      case VarType::Object:
        throw DbError("an array or object cannot be stored in a column");
    }
    if (rc != SQLITE_OK) throw DbError(sqlite3_errmsg(db_));
  }

  Variant read(sqlite3_stmt* stmt, int c) {
    switch (sqlite3_column_type(stmt, c)) {
      case SQLITE_NULL:
        return Variant::null();
      case SQLITE_INTEGER:
        return integerValue(sqlite3_column_int64(stmt, c));
      case SQLITE_FLOAT:
        return Variant(sqlite3_column_double(stmt, c));
      default: {
        const char* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
        std::string s(p ? p : "", static_cast<size_t>(sqlite3_column_bytes(stmt, c)));
        if (isDateType(sqlite3_column_decltype(stmt, c))) {
          if (auto d = parseDate(s)) return Variant(*d);
        }
        return Variant(std::move(s));
      }
    }
  }

  std::unique_ptr<Handle> handle_;
  sqlite3* db_ = nullptr;
};

}  // namespace

std::unique_ptr<Backend> openSqlite(const std::string& path, bool createIfMissing) {
  return std::make_unique<SqliteBackend>(path, createIfMissing);
}

}  // namespace tv::db
