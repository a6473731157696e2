// The SQLite engine: WAL journal and a busy timeout, so concurrent page requests wait for
// each other instead of failing; dates kept as "YYYY-MM-DD HH:MM:SS" text.
#include <sqlite3.h>

#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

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

class SqliteBackend : public Backend {
 public:
  SqliteBackend(const std::string& path, bool createIfMissing) {
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX | (createIfMissing ? SQLITE_OPEN_CREATE : 0);
    int rc = sqlite3_open_v2(path.c_str(), &db_, flags, nullptr);
    if (rc != SQLITE_OK) {
      std::string msg = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
      sqlite3_close(db_);
      db_ = nullptr;
      throw DbError("cannot open database " + path + ": " + msg);
    }
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);
    // A file that is not a database fails here rather than at the first page query.
    char* err = nullptr;
    rc = sqlite3_exec(db_, "PRAGMA journal_mode=WAL", nullptr, nullptr, &err);
    if (rc != SQLITE_OK && rc != SQLITE_READONLY) {
      std::string msg = err ? err : sqlite3_errstr(rc);
      sqlite3_free(err);
      sqlite3_close(db_);
      db_ = nullptr;
      throw DbError("cannot open database " + path + ": " + msg);
    }
    sqlite3_free(err);
  }
  ~SqliteBackend() override { sqlite3_close_v2(db_); }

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
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, &tail);
    if (rc != SQLITE_OK) throw DbError(sqlite3_errmsg(db_));
    Finalizer guard{stmt};
    if (!stmt) throw DbError("empty statement");
    // One statement per call: a second one smuggled in after a ";" is refused.
    for (const char* p = tail; p && p < sql.data() + sql.size(); ++p)
      if (!std::isspace(static_cast<unsigned char>(*p)) && *p != ';') throw DbError("only one statement may be run at a time");
    if (sqlite3_bind_parameter_count(stmt) != static_cast<int>(params.size()))
      throw DbError("statement expects " + std::to_string(sqlite3_bind_parameter_count(stmt)) + " parameters");
    for (size_t i = 0; i < params.size(); ++i) bind(stmt, static_cast<int>(i + 1), params[i]);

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

 private:
  struct Finalizer {
    sqlite3_stmt* stmt;
    ~Finalizer() { sqlite3_finalize(stmt); }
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

  sqlite3* db_ = nullptr;
};

}  // namespace

std::unique_ptr<Backend> openSqlite(const std::string& path, bool createIfMissing) {
  return std::make_unique<SqliteBackend>(path, createIfMissing);
}

}  // namespace tv::db
