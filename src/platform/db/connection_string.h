// Telling the engine and its target from a connection string (internal to platform/db).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/db/db.h"

namespace tv::db {

struct ParsedConnection {
  Engine engine;
  std::string target;  // SQLite: the file path; PostgreSQL: the libpq conninfo
};

// Throws DbError for an empty string or one that names no file.
ParsedConnection parseConnectionString(std::string_view connectionString);

}  // namespace tv::db
