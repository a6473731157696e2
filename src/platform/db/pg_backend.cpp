// The PostgreSQL engine over libpq: one statement per call with text parameters whose type
// the server infers from the statement; values converted from their column types. Closed
// connections are kept per thread and taken again by the next open of the same string.
#include <libpq-fe.h>
#include <poll.h>

#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "platform/automation/convert.h"
#include "platform/db/backend.h"

namespace tv::db {

namespace {

// Type OIDs of the built-in types we convert (pg_type.h).
constexpr Oid kBool = 16, kInt8 = 20, kInt2 = 21, kInt4 = 23, kOid = 26, kFloat4 = 700, kFloat8 = 701,
              kNumeric = 1700, kDate = 1082, kTimestamp = 1114, kTimestampTz = 1184, kMoney = 790;

std::string trimMessage(const char* msg) {
  std::string s = msg ? msg : "";
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

// "?" placeholders outside literals become $1, $2, ...
std::string numberPlaceholders(std::string_view sql) {
  std::string out;
  int n = 0;
  char quote = 0;
  for (char c : sql) {
    if (quote) {
      if (c == quote) quote = 0;
      out += c;
    } else if (c == '\'' || c == '"') {
      quote = c;
      out += c;
    } else if (c == '?') {
      out += '$' + std::to_string(++n);
    } else {
      out += c;
    }
  }
  return out;
}

std::string numberText(double d) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.17g", d);
  return buf;
}

struct Idle {
  std::string conninfo;
  PGconn* conn;
};

// Idle connections of all threads together: each one holds a server process, and a web
// server has many threads, so the count stays well below the server's connection limit.
std::atomic<int> idleTotal{0};

// Set once the thread's pool is destroyed at thread exit: connections that other
// thread-local objects still hold then close instead of being pooled.
thread_local bool poolGone = false;

// Idle connections of this thread, newest last, each taken again only for the same string.
class ConnectionPool {
 public:
  static constexpr size_t kThreadCap = 4;
  static constexpr int kProcessCap = 16;

  // An idle connection to conninfo that still looks alive, or null.
  PGconn* take(const std::string& conninfo) {
    for (size_t i = idle_.size(); i-- > 0;) {
      if (idle_[i].conninfo != conninfo) continue;
      PGconn* conn = idle_[i].conn;
      idle_.erase(idle_.begin() + static_cast<std::ptrdiff_t>(i));
      --idleTotal;
      if (alive(conn)) return conn;
      PQfinish(conn);  // closed by the server meanwhile: the caller connects afresh
      return nullptr;
    }
    return nullptr;
  }

  // Keeps a connection already reset to a fresh session, or closes it when the pools are full.
  void give(const std::string& conninfo, PGconn* conn) {
    if (idle_.size() >= kThreadCap) {
      PQfinish(idle_.front().conn);
      idle_.erase(idle_.begin());
      --idleTotal;
    }
    if (++idleTotal > kProcessCap) {
      --idleTotal;
      PQfinish(conn);
      return;
    }
    idle_.push_back({conninfo, conn});
  }

  ~ConnectionPool() {
    poolGone = true;
    for (auto& i : idle_) PQfinish(i.conn);
    idleTotal -= static_cast<int>(idle_.size());
  }

 private:
  // An idle session is sent nothing by a healthy server; anything waiting on the socket
  // (the notice of a terminated session, the end of the stream) means it is gone.
  static bool alive(PGconn* conn) {
    if (PQstatus(conn) != CONNECTION_OK || PQtransactionStatus(conn) != PQTRANS_IDLE) return false;
    pollfd p{PQsocket(conn), POLLIN, 0};
    return p.fd >= 0 && ::poll(&p, 1, 0) == 0;
  }

  std::vector<Idle> idle_;
};

ConnectionPool* pool() {
  if (poolGone) return nullptr;
  thread_local ConnectionPool p;
  return &p;
}

// Runs a statement for its success alone.
bool succeeds(PGconn* conn, const char* sql) {
  PGresult* r = PQexec(conn, sql);
  bool ok = r && PQresultStatus(r) == PGRES_COMMAND_OK;
  PQclear(r);
  return ok;
}

class PgBackend : public Backend {
 public:
  explicit PgBackend(const std::string& conninfo) : conninfo_(conninfo) {
    if (ConnectionPool* p = pool()) conn_ = p->take(conninfo);
    if (conn_) return;
    // The encoding goes with the connection request (after the caller's own settings, so
    // it wins), which makes it the session's default: a reset session keeps it.
    const char* keys[] = {"dbname", "client_encoding", nullptr};
    const char* values[] = {conninfo.c_str(), "UTF8", nullptr};
    conn_ = PQconnectdbParams(keys, values, 1);
    if (!conn_ || PQstatus(conn_) != CONNECTION_OK) {
      std::string msg = conn_ ? trimMessage(PQerrorMessage(conn_)) : "out of memory";
      PQfinish(conn_);
      conn_ = nullptr;
      throw DbError("cannot connect: " + msg);
    }
  }
  ~PgBackend() override {
    // The connection goes back to the pool only as a fresh session would start: a
    // transaction left open is rolled back, then settings, temporary tables, prepared
    // statements, locks and listens are dropped. A broken connection, or one where either
    // step fails, is closed.
    ConnectionPool* p = pool();
    bool clean = p && PQstatus(conn_) == CONNECTION_OK;
    if (clean) {
      PGTransactionStatusType t = PQtransactionStatus(conn_);
      if (t == PQTRANS_INTRANS || t == PQTRANS_INERROR)
        clean = succeeds(conn_, "ROLLBACK");
      else
        clean = t == PQTRANS_IDLE;
    }
    clean = clean && succeeds(conn_, "DISCARD ALL") && PQtransactionStatus(conn_) == PQTRANS_IDLE;
    if (clean) {
      while (PGnotify* n = PQnotifies(conn_)) PQfreemem(n);
      p->give(conninfo_, conn_);
    } else {
      PQfinish(conn_);
    }
  }

  Engine engine() const override { return Engine::PostgreSQL; }

  std::string quote(std::string_view name) const override {
    std::string out = "\"";
    for (char c : name) {
      if (c == '"') out += '"';
      out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return out + "\"";
  }

  ResultSet run(std::string_view sql, const std::vector<Variant>& params) override {
    std::string text = params.empty() ? std::string(sql) : numberPlaceholders(sql);
    std::vector<std::string> values(params.size());
    std::vector<const char*> pointers(params.size(), nullptr);
    for (size_t i = 0; i < params.size(); ++i) {
      if (auto v = paramText(params[i])) {
        values[i] = std::move(*v);
        pointers[i] = values[i].c_str();
      }
    }
    // PQexecParams runs exactly one statement, so nothing can be appended after a ";".
    PGresult* r = PQexecParams(conn_, text.c_str(), static_cast<int>(params.size()), nullptr,
                               pointers.empty() ? nullptr : pointers.data(), nullptr, nullptr, 0);
    struct Clear {
      PGresult* r;
      ~Clear() { PQclear(r); }
    } guard{r};
    ExecStatusType status = r ? PQresultStatus(r) : PGRES_FATAL_ERROR;
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
      throw DbError(trimMessage(r ? PQresultErrorMessage(r) : PQerrorMessage(conn_)));
    }
    ResultSet rs;
    int cols = PQnfields(r);
    rs.hasColumns = status == PGRES_TUPLES_OK;
    for (int c = 0; c < cols; ++c) rs.names.emplace_back(PQfname(r, c));
    int rows = PQntuples(r);
    rs.rows.reserve(rows);
    for (int i = 0; i < rows; ++i) {
      std::vector<Variant> row;
      row.reserve(cols);
      for (int c = 0; c < cols; ++c)
        row.push_back(PQgetisnull(r, i, c) ? Variant::null() : convert(PQftype(r, c), PQgetvalue(r, i, c)));
      rs.rows.push_back(std::move(row));
    }
    const char* affected = PQcmdTuples(r);
    rs.affected = affected && *affected ? std::strtoll(affected, nullptr, 10) : 0;
    return rs;
  }

  std::string primaryKey(const std::string& table) override {
    ResultSet rs = run(
        "SELECT a.attname FROM pg_index i JOIN pg_attribute a ON a.attrelid = i.indrelid AND a.attnum = ANY(i.indkey) "
        "WHERE i.indisprimary AND i.indrelid = to_regclass(?)",
        {Variant(quote(table))});
    if (rs.rows.size() != 1) return {};
    return toTextOrEmpty(rs.rows[0][0]);
  }

 private:
  static std::optional<std::string> paramText(const Variant& v) {
    switch (v.type()) {
      case VarType::Empty:
      case VarType::Null:
      case VarType::Error:
        return std::nullopt;
      case VarType::Boolean:
        return std::string(v.asBool() ? "1" : "0");
      case VarType::Integer:
        return std::to_string(v.asInteger());
      case VarType::Long:
        return std::to_string(v.asLong());
      case VarType::Currency:
      case VarType::Double: {
        double d = toDouble(v);
        if (d == std::floor(d) && std::fabs(d) < 9.0e15) return std::to_string(static_cast<long long>(d));
        return numberText(d);
      }
      case VarType::Date:
        return dateText(v.asDate());
      case VarType::String:
        return v.asString();
      case VarType::Array:
      case VarType::Object:
        break;
    }
    throw DbError("an array or object cannot be stored in a column");
  }

  static Variant convert(Oid type, const char* text) {
    switch (type) {
      case kBool:
        return Variant(text[0] == 't');
      case kInt2:
      case kInt4:
      case kInt8:
      case kOid: {
        long long v = std::strtoll(text, nullptr, 10);
        if (v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max())
          return Variant(static_cast<int32_t>(v));
        return Variant(static_cast<double>(v));
      }
      case kFloat4:
      case kFloat8:
      case kNumeric:
        return Variant(std::strtod(text, nullptr));
      case kMoney:
        return Variant(std::string(text));
      case kDate:
      case kTimestamp:
      case kTimestampTz: {
        // "YYYY-MM-DD HH:MM:SS[.ffffff][+tz]": whole seconds are what the pages keep.
        std::string s(text);
        if (s.size() > 19) s.resize(19);
        if (auto d = parseDate(s)) return Variant(*d);
        return Variant(std::string(text));
      }
      default:
        return Variant(std::string(text));
    }
  }

  std::string conninfo_;
  PGconn* conn_ = nullptr;
};

}  // namespace

std::unique_ptr<Backend> openPostgres(const std::string& conninfo) { return std::make_unique<PgBackend>(conninfo); }

}  // namespace tv::db
