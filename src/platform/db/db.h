// Connection, Recordset and Stream: the data access objects the component works through,
// over SQLite (embedded default) and PostgreSQL (libpq).
//
// Connection strings: a file path, "sqlite:<path>" or "Data Source=<path>" (other "k=v;"
// pairs ignored) open SQLite; "postgresql://...", "postgres://..." or libpq "key=value"
// text (host=, dbname=, port=, user=, ...) open PostgreSQL.
//
// Statements are written as the pages write them (brackets around names, "SELECT TOP n")
// and translated here for the engine in use (translateSql).
//
// Text comparison is decided by the schema (sql/): the columns the duplicate checks look up
// (QX_Article.title, QX_SoftList.SoftName, QX_FlashList.title) compare without regard to
// ASCII letter case, as the pages' duplicate checks expect (SQLite: COLLATE NOCASE; PostgreSQL:
// citext), so "Hello" and "hello" count as the same article. Category and topic names are
// matched exactly, as the category resolution expects. Every other text column compares exactly.
//
// Values: integers that fit 32 bits come back as Long, larger ones as Double; reals as
// Double; text as String; NULL as Null; date columns (declared DATE/TIME/TIMESTAMP) as Date.
// SQLite keeps dates as "YYYY-MM-DD HH:MM:SS" text, PostgreSQL as timestamp.
//
// Every failure is a DbError carrying the engine's message.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/automation/dispatch.h"
#include "platform/automation/variant.h"

namespace tv::db {

// A failed database operation; what() is the engine's message.
class DbError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class Engine { SQLite, PostgreSQL };

class Backend;  // the engine behind a connection (internal)
class Recordset;

// Which engine a connection string names.
Engine engineOf(std::string_view connectionString);
// The statement as the given engine runs it: [name] -> "name", "SELECT TOP n ..." ->
// "SELECT ... LIMIT n"; text inside '...' literals is never touched.
std::string translateSql(std::string_view sql, Engine engine);

class Connection {
 public:
  Connection();
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Opens the database the string names (see the file comment); throws DbError. A SQLite
  // file that does not exist is an error unless createIfMissing (so a mistyped path is
  // reported instead of answered with an empty database).
  void Open(std::string_view connectionString, bool createIfMissing = false);
  // True between a successful Open and Close.
  bool IsOpen() const;
  // The engine of the open connection; throws DbError when closed.
  Engine engine() const;
  // Runs one statement. A statement that returns rows gives a read-only recordset on its
  // first row; any other gives a closed recordset. Throws DbError.
  std::shared_ptr<Recordset> Execute(std::string_view sql);
  // Runs one statement with "?" placeholders bound to params; returns the rows affected.
  int64_t ExecuteParams(std::string_view sql, const std::vector<Variant>& params);
  // Transactions: every statement between BeginTrans and CommitTrans is kept or dropped together.
  void BeginTrans();
  void CommitTrans();
  void RollbackTrans();
  // Closes the connection (a closed one stays closed); never throws.
  void Close();

  // The engine behind the open connection (for Recordset); throws DbError when closed.
  Backend& backend() const;

 private:
  std::unique_ptr<Backend> backend_;
};

// Opens a new connection (see Connection::Open); throws DbError.
std::shared_ptr<Connection> connect(std::string_view connectionString, bool createIfMissing = false);

// Runs a script of statements separated by ";" at line ends ("--" comment lines ignored),
// in one transaction: all of it is applied or none. Throws DbError naming the statement.
void runScript(Connection& connection, std::string_view sqlText);

// Cursor and lock types of Recordset::Open, as pages pass them.
inline constexpr int adOpenKeyset = 1;
inline constexpr int adLockReadOnly = 1;
inline constexpr int adLockOptimistic = 3;

// The rows of one SELECT, read into memory on Open (a static cursor). With lock type 3 on
// a single-table SELECT the rows can be changed and added; every write binds its values
// as parameters. By name (automation): EOF, BOF, RecordCount, Fields/Item (name or
// position; read and write), MoveNext, Move, MoveFirst, GetRows, AddNew, Update, Close.
class Recordset : public AutomationObject<Recordset> {
 public:
  static constexpr std::string_view kClassName = "Recordset";
  static const MemberTable<Recordset>& members();

  Recordset();
  ~Recordset() override;

  // Runs the SELECT over the connection; lockType 1 reads, 3 also changes and adds.
  // Throws DbError (also for lock 3 on a statement that is not a single-table SELECT
  // of a table with a primary key).
  void Open(std::string_view sql, std::shared_ptr<Connection> connection, int cursorType = adOpenKeyset,
            int lockType = adLockReadOnly);
  // The same for a SELECT whose "?" placeholders are bound, in order, to params.
  void Open(std::string_view sql, const std::vector<Variant>& params, std::shared_ptr<Connection> connection,
            int cursorType = adOpenKeyset, int lockType = adLockReadOnly);
  // True between Open (or Execute) and Close.
  bool IsOpen() const;
  // EOF / BOF: past the last row / before the first; both True when there are no rows.
  bool Eof() const;
  bool Bof() const;
  // Number of rows read (added rows included).
  int64_t RecordCount() const;
  // Columns: count, and the name at a zero-based position.
  int FieldCount() const;
  std::string FieldName(int index) const;
  // The current row's value by column name (letter case ignored) or zero-based position;
  // Null for SQL NULL. Throws DbError on an unknown column or when there is no current row.
  Variant Field(std::string_view name) const;
  Variant Field(int index) const;
  // Changes the current (or new) row's value; stored by Update. Needs lock type 3.
  void SetField(std::string_view name, Variant value);
  void SetField(int index, Variant value);
  // Moves to the next row / n rows on (negative: back) / the first row; clamps at EOF/BOF.
  void MoveNext();
  void Move(int64_t n);
  void MoveFirst();
  // Up to `rows` rows from the current one (-1: all the rest) as an array indexed
  // (column, row); moves past them. Throws DbError when there is no current row.
  std::shared_ptr<SafeArray> GetRows(int32_t rows = -1);
  // Starts a new row (all columns Null until assigned); stored by Update. Needs lock 3.
  void AddNew();
  // Stores the changed or new row (bound parameters). Afterwards the row reads back as
  // stored, a new row's identity included. Throws DbError.
  void Update();
  // Drops pending changes of the current or new row.
  void CancelUpdate();
  // Releases the rows; never throws.
  void Close();

  // Builds a read-only recordset from rows already read (used by Connection::Execute).
  static std::shared_ptr<Recordset> fromRows(std::vector<std::string> names, std::vector<std::vector<Variant>> rows);

 private:
  struct State;
  std::unique_ptr<State> s_;
};

// A byte or text buffer with a charset, as pages use it to decode response bodies and to
// read and write text files.
class Stream {
 public:
  // Type: 1 bytes, 2 text.
  int Type() const { return type_; }
  void SetType(int type);
  // The charset of text reads and writes ("GB2312", "UTF-8", ...); default "UTF-8".
  const std::string& Charset() const { return charset_; }
  void SetCharset(std::string_view charset);
  // Opens an empty stream (Mode is accepted and ignored).
  void Open(int mode = 3);
  // Appends or overwrites bytes at Position, unchanged; Position moves past them.
  void Write(std::string_view bytes);
  // Writes text encoded in Charset at Position. Throws DbError for an unknown charset.
  void WriteText(std::string_view text);
  // Reads count bytes (-1: the rest) from Position.
  std::string Read(int64_t count = -1);
  // Decodes the bytes from Position to the end (count -1; otherwise at most count
  // characters) in Charset. A UTF-8 byte-order mark at the start is skipped.
  std::string ReadText(int64_t count = -1);
  // Position (bytes from the start) and Size.
  int64_t Position() const { return position_; }
  void SetPosition(int64_t position);
  int64_t Size() const { return static_cast<int64_t>(buffer_.size()); }
  // Cuts the stream at Position.
  void SetEOS();
  // Replaces the content with the file's bytes, Position 0. Throws DbError.
  void LoadFromFile(const std::string& path);
  // Writes the content to path: options 2 replaces an existing file, 1 refuses it.
  // Written to a temporary file beside it and renamed, so a failure never leaves half a
  // file. Throws DbError.
  void SaveToFile(const std::string& path, int options = 1);
  // Cancel / Close: release the content.
  void Cancel() {}
  void Close();
  // The raw bytes.
  const std::string& bytes() const { return buffer_; }

 private:
  int type_ = 1;
  std::string charset_ = "UTF-8";
  std::string buffer_;
  int64_t position_ = 0;
};

}  // namespace tv::db
