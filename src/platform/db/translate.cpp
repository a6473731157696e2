// Connection strings and the translation of page SQL for the engine in use.
#include <cctype>
#include <cstdio>
#include <string>

#include "platform/automation/convert.h"

#include "platform/db/backend.h"
#include "platform/db/connection_string.h"

namespace tv::db {

namespace {

// Compares only the first prefix.size() characters, ignoring ASCII case; a shorter s never
// matches.
bool startsWithNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(s[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
      return false;
  return true;
}

std::string trimSpaces(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return std::string(s.substr(b, e - b));
}

std::string lowerAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The value of "Data Source=" among ADO-style "k=v;" pairs; nullopt when absent.
std::optional<std::string> dataSourceOf(std::string_view s) {
  // Splits on every ";" without regard to quotes, visits an empty last pair too because the loop
  // runs while start <= size, and returns the first "data source" key found. A value in matching
  // single or double quotes loses them: "Data Source='a b.db'" gives a b.db.
  size_t start = 0;
  while (start <= s.size()) {
    size_t end = s.find(';', start);
    if (end == std::string_view::npos) end = s.size();
    std::string_view pair = s.substr(start, end - start);
    size_t eq = pair.find('=');
    if (eq != std::string_view::npos && lowerAscii(trimSpaces(pair.substr(0, eq))) == "data source") {
      std::string value = trimSpaces(pair.substr(eq + 1));
      if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
      return value;
    }
    start = end + 1;
  }
  return std::nullopt;
}

// Skips a quoted run starting at s[i] (quote char q, doubled quote inside), copying it.
size_t copyQuoted(std::string_view s, size_t i, std::string& out) {
  // Copies from the opening quote through its closing one, keeping a doubled quote as two
  // characters, and returns the index just past the close; with no close it copies to the end and
  // returns s.size().
  char q = s[i];
  out += s[i++];
  while (i < s.size()) {
    out += s[i];
    if (s[i] == q) {
      if (i + 1 < s.size() && s[i + 1] == q) {
        out += s[++i];
      } else {
        return i + 1;
      }
    }
    ++i;
  }
  return i;
}

}  // namespace

// The checks run in order: a postgres URL, a "sqlite:" prefix, then any text with "=" (SQLite when
// it has a Data Source key, PostgreSQL otherwise), and last a bare file path. So "Data
// Source=site.db" and "site.db" both open site.db with SQLite, while "host=x dbname=y" goes to
// PostgreSQL.
ParsedConnection parseConnectionString(std::string_view connectionString) {
  std::string s = trimSpaces(connectionString);
  if (s.empty()) throw DbError("empty connection string");
  if (startsWithNoCase(s, "postgresql://") || startsWithNoCase(s, "postgres://")) return {Engine::PostgreSQL, s};
  if (startsWithNoCase(s, "sqlite:")) {
    std::string path = trimSpaces(std::string_view(s).substr(7));
    if (path.empty()) throw DbError("connection string names no database file");
    return {Engine::SQLite, path};
  }
  if (s.find('=') != std::string::npos) {
    if (auto path = dataSourceOf(s)) {
      if (path->empty()) throw DbError("connection string names no database file");
      return {Engine::SQLite, *path};
    }
    return {Engine::PostgreSQL, s};
  }
  return {Engine::SQLite, s};
}

Engine engineOf(std::string_view connectionString) { return parseConnectionString(connectionString).engine; }

std::string translateSql(std::string_view sql, Engine engine) {
  // "SELECT [DISTINCT] TOP n rest" -> "SELECT [DISTINCT] rest LIMIT n".
  std::string limit;
  std::string source(sql);
  {
    size_t i = 0;
    auto skipWs = [&] { while (i < source.size() && std::isspace(static_cast<unsigned char>(source[i]))) ++i; };
    auto word = [&](std::string_view w) {
      if (!startsWithNoCase(std::string_view(source).substr(i), w)) return false;
      size_t j = i + w.size();
      // A word must be followed by whitespace, so "TOP(5)" or a word at the very end is not taken
      // and leaves the statement as written.
      if (j >= source.size() || !std::isspace(static_cast<unsigned char>(source[j]))) return false;
      i = j;
      return true;
    };
    skipWs();
    if (word("select")) {
      skipWs();
      if (word("distinct")) skipWs();
      size_t topAt = i;
      if (word("top")) {
        skipWs();
        size_t digits = i;
        while (i < source.size() && std::isdigit(static_cast<unsigned char>(source[i]))) ++i;
        // TOP is removed only when digits follow and whitespace ends them: "SELECT DISTINCT TOP 5
        // name FROM t;" becomes "SELECT DISTINCT name FROM t;" here and gets " LIMIT 5" appended
        // below.
        if (i > digits && i < source.size() && std::isspace(static_cast<unsigned char>(source[i]))) {
          limit = source.substr(digits, i - digits);
          skipWs();
          source = source.substr(0, topAt) + source.substr(i);
        }
      }
    }
  }

  std::string out;
  out.reserve(source.size() + 16);
  for (size_t i = 0; i < source.size();) {
    char c = source[i];
    // Quoted text is copied unchanged, so brackets or keywords inside literals are never
    // rewritten.
    if (c == '\'' || c == '"') {
      i = copyQuoted(source, i, out);
    } else if (c == '[') {
      size_t close = source.find(']', i + 1);
      // An unclosed "[" is copied as it stands together with the rest of the text.
      if (close == std::string::npos) {
        out += source.substr(i);
        break;
      }
      std::string name = source.substr(i + 1, close - i - 1);
      // PostgreSQL folds unquoted names to lower case; the schema is created that way, so a
      // bracketed name must match the unbracketed spelling of the same name.
      if (engine == Engine::PostgreSQL) name = lowerAscii(name);
      // Every engine gets the name in double quotes: [Order Date] becomes "Order Date", or "order
      // date" on PostgreSQL.
      out += '"';
      out += name;
      out += '"';
      i = close + 1;
    } else {
      out += c;
      ++i;
    }
  }
  if (!limit.empty()) {
    size_t end = out.size();
    while (end > 0 && (std::isspace(static_cast<unsigned char>(out[end - 1])) || out[end - 1] == ';')) --end;
    out = out.substr(0, end) + " LIMIT " + limit;
  }
  return out;
}

// Each field is zero-padded to a fixed width, so month 3 and second 7 are written as 03 and 07.
std::string dateText(Date d) {
  DateParts p = dateParts(d);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", p.year, p.month, p.day, p.hour, p.minute, p.second);
  return buf;
}

}  // namespace tv::db
