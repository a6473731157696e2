// The engine interface behind a Connection (internal to platform/db): one statement at a
// time with "?" parameters, rows read whole into memory.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/automation/variant.h"
#include "platform/db/db.h"

namespace tv::db {

// The outcome of one statement.
struct ResultSet {
  bool hasColumns = false;  // the statement returns rows (possibly none)
  std::vector<std::string> names;
  std::vector<std::vector<Variant>> rows;
  int64_t affected = 0;
};

class Backend {
 public:
  virtual ~Backend() = default;
  virtual Engine engine() const = 0;
  // Runs one statement, already translated, with "?" placeholders bound to params.
  virtual ResultSet run(std::string_view sql, const std::vector<Variant>& params) = 0;
  // The primary-key column of a table (as the engine spells it); "" when it has none.
  virtual std::string primaryKey(const std::string& table) = 0;
  // Quotes an identifier for this engine.
  virtual std::string quote(std::string_view name) const = 0;
};

// Engine factories; both throw DbError.
std::unique_ptr<Backend> openSqlite(const std::string& path, bool createIfMissing);
std::unique_ptr<Backend> openPostgres(const std::string& conninfo);

// Dates as both engines store them in text: "YYYY-MM-DD HH:MM:SS".
std::string dateText(Date d);

}  // namespace tv::db
