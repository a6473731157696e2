// The shipped SQL scripts (sql/sqlite, sql/postgresql), read by the tests that build a site.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

#include "platform/db/db.h"

namespace tv::test {

// A shipped SQL script of the engine's dialect.
inline std::string readSqlFile(const std::string& name, db::Engine engine = db::Engine::SQLite) {
  std::ifstream in(std::string(TV_SOURCE_DIR) + (engine == db::Engine::SQLite ? "/sql/sqlite/" : "/sql/postgresql/") + name,
                   std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace tv::test
