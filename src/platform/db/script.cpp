// Running a schema or data script: statements end with ";" at a line end.
#include "platform/db/script.h"

#include <string>

#include "platform/db/db.h"

namespace tv::db {

namespace {

// Strips only spaces, tabs and carriage returns from both ends, so a script saved with CRLF line
// ends splits the same as one with LF.
std::string trimmed(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r')) --e;
  return std::string(s.substr(b, e - b));
}

}  // namespace

std::vector<std::string> splitScript(std::string_view text) {
  std::vector<std::string> out;
  std::string current;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string line = trimmed(text.substr(start, end - start));
    start = end + 1;
    if (line.empty() || line.rfind("--", 0) == 0) continue;
    if (!current.empty()) current += '\n';
    current += line;
    // Only a ";" as the last character of a line ends a statement: "a; b" on one line stays one
    // statement, and pop_back drops just that final ";".
    if (line.back() == ';') {
      current.pop_back();
      out.push_back(std::move(current));
      current.clear();
    }
  }
  if (!trimmed(current).empty()) out.push_back(std::move(current));
  return out;
}

void runScript(Connection& connection, std::string_view sqlText) {
  std::vector<std::string> statements = splitScript(sqlText);
  connection.BeginTrans();
  try {
    for (const std::string& statement : statements) {
      try {
        connection.Execute(statement);
      } catch (const DbError& e) {
        // The statement's first 200 characters are added to the message so the caller can tell
        // which statement failed.
        throw DbError(std::string(e.what()) + " in: " + statement.substr(0, 200));
      }
    }
    connection.CommitTrans();
  } catch (...) {
    // Any exception, not only DbError, rolls back the whole script; a failing rollback is
    // swallowed so the original error is the one rethrown.
    try {
      connection.RollbackTrans();
    } catch (const DbError&) {
    }
    throw;
  }
}

}  // namespace tv::db
