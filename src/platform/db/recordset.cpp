// Recordset: rows read into memory on Open; with lock type 3 rows are changed and added
// through bound parameters on the one table the SELECT reads.
#include <algorithm>
#include <cctype>
#include <string>

#include "platform/automation/convert.h"
#include "platform/db/backend.h"

namespace tv::db {

namespace {

// Compares two names without regard to ASCII letter case; names of different lengths never match,
// so "ID" matches "id" but not "id2".
bool sameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// Letters, digits and underscore count as part of a name, which is what lets findKeyword reject a
// word that is only part of a longer identifier.
bool isIdentChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Lower-cased copy of the statement with every literal blanked out, for keyword search.
std::string skeleton(std::string_view sql) {
  // The copy keeps the input's length, so an index found in the result also points at the same
  // character of the original statement; singleTableOf relies on that.
  std::string out(sql);
  char quote = 0;
  for (char& c : out) {
    if (quote) {
      if (c == quote) quote = 0;
      // Only the text of '...' literals is blanked: both quote marks stay, and text inside "..."
      // is kept without lower-casing, so a quoted table name can still be read from the original.
      if (quote == '\'') c = ' ';
    } else if (c == '\'') {
      quote = c;
    } else if (c == '"') {
      quote = c;
    } else {
      c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
  }
  return out;
}

size_t findKeyword(const std::string& s, std::string_view word, size_t from = 0) {
  // Finds whole words only: in "select fromage from t" the first "from" is inside "fromage" and is
  // skipped because the character after it is an identifier character.
  for (size_t p = s.find(word, from); p != std::string::npos; p = s.find(word, p + 1)) {
    bool before = p == 0 || !isIdentChar(s[p - 1]);
    bool after = p + word.size() >= s.size() || !isIdentChar(s[p + word.size()]);
    if (before && after) return p;
  }
  return std::string::npos;
}

// The one table a "SELECT ... FROM t [WHERE|ORDER ...]" statement reads; "" otherwise.
std::string singleTableOf(std::string_view sql) {
  std::string sk = skeleton(sql);
  size_t from = findKeyword(sk, "from");
  if (findKeyword(sk, "select") == std::string::npos || from == std::string::npos) return {};
  // Skips the four letters of "from" and the spaces after it; positions are read from sql, which
  // lines up with sk because skeleton keeps the length.
  size_t i = from + 4;
  while (i < sql.size() && std::isspace(static_cast<unsigned char>(sql[i]))) ++i;
  std::string table;
  // A "..." name is taken without its quotes; an unquoted one keeps its original letter case and
  // ends at the first non-identifier character, e.g. "from QX_Article a where" gives "QX_Article".
  if (i < sql.size() && sql[i] == '"') {
    size_t close = sql.find('"', i + 1);
    if (close == std::string::npos) return {};
    table = std::string(sql.substr(i + 1, close - i - 1));
    i = close + 1;
  } else {
    size_t start = i;
    while (i < sql.size() && isIdentChar(sql[i])) ++i;
    table = std::string(sql.substr(start, i - start));
  }
  if (table.empty()) return {};
  while (i < sql.size() && std::isspace(static_cast<unsigned char>(sql[i]))) ++i;
  // Between the table and the first clause only an alias may stand: a "," or a JOIN there
  // means a second table.
  std::string rest = sk.substr(i);
  // The head runs up to the earliest of the clause keywords, or to the end when none is present;
  // for "a where id=1" the head is "a ".
  size_t clause = rest.size();
  for (std::string_view kw : {"where", "order", "group", "having", "limit"})
    clause = std::min(clause, findKeyword(rest, kw));
  std::string head = rest.substr(0, clause);
  if (head.find(',') != std::string::npos || findKeyword(head, "join") != std::string::npos) return {};
  if (findKeyword(rest, "union") != std::string::npos) return {};
  // A second "from" anywhere after the first, for example in a subquery, also rules out a single
  // table.
  if (findKeyword(sk, "from", from + 4) != std::string::npos) return {};
  return table;
}

[[noreturn]] void noCurrentRow() {
  throw DbError("Either BOF or EOF is True, or the current record has been deleted.");
}

}  // namespace

struct Recordset::State {
  bool open = false;
  std::vector<std::string> names;
  std::vector<std::vector<Variant>> rows;
  // Moves clamp pos into the range -1 to rows.size(), so any value in between is a current row.
  int64_t pos = 0;  // -1: BOF; rows.size(): EOF
  // Changing and adding.
  std::shared_ptr<Connection> conn;
  bool updatable = false;
  std::string table;
  // Position of the primary key column among names; Update uses it to find the row to change.
  int keyIndex = -1;
  enum class Edit { None, Editing, Adding } edit = Edit::None;
  // The pending row: a copy of the current row once editing starts, or all Null when adding; Field
  // reads it instead of rows while an edit is pending.
  std::vector<Variant> editRow;
  // One flag per column; only flagged columns go into the INSERT or UPDATE.
  std::vector<bool> changed;

  // The first column whose name matches wins; an unknown name throws.
  int indexOf(std::string_view name) const {
    for (size_t i = 0; i < names.size(); ++i)
      if (sameName(names[i], name)) return static_cast<int>(i);
    throw DbError("Item cannot be found in the collection corresponding to the requested name or ordinal: " +
                  std::string(name));
  }
  void checkIndex(int index) const {
    if (index < 0 || index >= static_cast<int>(names.size()))
      throw DbError("Item cannot be found in the collection corresponding to the requested name or ordinal: " +
                    std::to_string(index));
  }
  bool hasRow() const { return pos >= 0 && pos < static_cast<int64_t>(rows.size()); }
};

Recordset::Recordset() : s_(std::make_unique<State>()) {}
Recordset::~Recordset() = default;

std::shared_ptr<Recordset> Recordset::fromRows(std::vector<std::string> names, std::vector<std::vector<Variant>> rows) {
  // Such a recordset is read-only and starts on its first row (pos 0), or at EOF when there are no
  // rows.
  auto rs = std::make_shared<Recordset>();
  rs->s_->open = true;
  rs->s_->names = std::move(names);
  rs->s_->rows = std::move(rows);
  return rs;
}

void Recordset::Open(std::string_view sql, std::shared_ptr<Connection> connection, int cursorType, int lockType) {
  Open(sql, {}, std::move(connection), cursorType, lockType);
}

void Recordset::Open(std::string_view sql, const std::vector<Variant>& params, std::shared_ptr<Connection> connection,
                     int /*cursorType*/, int lockType) {
  // Closing first means a failing Open leaves the recordset closed; the new state is built in
  // fresh and assigned only after every check passes.
  Close();
  if (!connection || !connection->IsOpen()) throw DbError("the connection is not open");
  Backend& backend = connection->backend();
  std::string translated = translateSql(sql, backend.engine());
  ResultSet result = backend.run(translated, params);
  if (!result.hasColumns) throw DbError("the statement returns no rows");
  State fresh;
  fresh.names = std::move(result.names);
  fresh.rows = std::move(result.rows);
  // Any lock type other than 1 asks for an updatable recordset, which needs one table, a
  // single-column primary key and that key among the selected columns.
  if (lockType != adLockReadOnly) {
    fresh.table = singleTableOf(translated);
    if (fresh.table.empty()) throw DbError("rows can be changed only through a SELECT of one table");
    std::string key = backend.primaryKey(fresh.table);
    if (key.empty()) throw DbError("table " + fresh.table + " has no single-column primary key");
    for (size_t i = 0; i < fresh.names.size(); ++i)
      if (sameName(fresh.names[i], key)) fresh.keyIndex = static_cast<int>(i);
    if (fresh.keyIndex < 0) throw DbError("the SELECT must include the key column " + key + " to change rows");
    fresh.updatable = true;
    fresh.conn = std::move(connection);
  }
  fresh.open = true;
  *s_ = std::move(fresh);
}

bool Recordset::IsOpen() const { return s_->open; }
// While a row is being added neither EOF nor BOF is True, so a loop testing them sees the new row
// as current.
bool Recordset::Eof() const { return s_->edit != State::Edit::Adding && s_->pos >= static_cast<int64_t>(s_->rows.size()); }
bool Recordset::Bof() const { return s_->edit != State::Edit::Adding && (s_->pos < 0 || s_->rows.empty()); }
int64_t Recordset::RecordCount() const { return static_cast<int64_t>(s_->rows.size()); }
int Recordset::FieldCount() const { return static_cast<int>(s_->names.size()); }

std::string Recordset::FieldName(int index) const {
  s_->checkIndex(index);
  return s_->names[index];
}

Variant Recordset::Field(std::string_view name) const { return Field(s_->indexOf(name)); }

Variant Recordset::Field(int index) const {
  s_->checkIndex(index);
  // While editing or adding, the pending values are returned even when there is no current row.
  if (s_->edit != State::Edit::None) return s_->editRow[index];
  if (!s_->hasRow()) noCurrentRow();
  return s_->rows[s_->pos][index];
}

void Recordset::SetField(std::string_view name, Variant value) { SetField(s_->indexOf(name), std::move(value)); }

void Recordset::SetField(int index, Variant value) {
  s_->checkIndex(index);
  if (!s_->updatable) throw DbError("the recordset is read-only (open it with lock type 3 to change rows)");
  if (value.isArray() || value.isObject()) throw DbError("an array or object cannot be stored in a column");
  // The first change copies the current row, so columns not assigned keep their stored values in
  // the pending row.
  if (s_->edit == State::Edit::None) {
    if (!s_->hasRow()) noCurrentRow();
    s_->edit = State::Edit::Editing;
    s_->editRow = s_->rows[s_->pos];
    s_->changed.assign(s_->names.size(), false);
  }
  s_->editRow[index] = std::move(value);
  s_->changed[index] = true;
}

void Recordset::MoveNext() { Move(1); }

void Recordset::Move(int64_t n) {
  if (s_->edit != State::Edit::None) Update();  // moving away stores the pending row, as ADO does
  int64_t size = static_cast<int64_t>(s_->rows.size());
  int64_t to = s_->pos + n;
  // Example with 3 rows: from pos 2, Move(1) gives 3 (EOF), Move(5) also gives 3, and Move(-10)
  // gives -1 (BOF).
  s_->pos = to < 0 ? -1 : (to > size ? size : to);
}

void Recordset::MoveFirst() {
  if (s_->edit != State::Edit::None) Update();
  // With no rows, pos 0 equals rows.size(), so the recordset is at EOF.
  s_->pos = 0;
}

std::shared_ptr<SafeArray> Recordset::GetRows(int32_t rows) {
  if (!s_->open) throw DbError("the recordset is closed");
  if (!s_->hasRow()) noCurrentRow();
  int64_t available = static_cast<int64_t>(s_->rows.size()) - s_->pos;
  // Example: 5 rows, pos 3, GetRows(10) gives count 2 and leaves pos at 5, which is EOF.
  int64_t count = rows < 0 ? available : std::min<int64_t>(rows, available);
  int32_t cols = static_cast<int32_t>(s_->names.size());
  auto array = SafeArray::matrix(cols, static_cast<int32_t>(count));
  for (int32_t r = 0; r < count; ++r)
    for (int32_t c = 0; c < cols; ++c) array->at(c, r) = s_->rows[s_->pos + r][c];
  s_->pos += count;
  return array;
}

void Recordset::AddNew() {
  if (!s_->updatable) throw DbError("the recordset is read-only (open it with lock type 3 to add rows)");
  // A pending edit is stored before the new row starts; if that store throws, no new row is
  // started.
  if (s_->edit != State::Edit::None) Update();
  s_->edit = State::Edit::Adding;
  s_->editRow.assign(s_->names.size(), Variant::null());
  s_->changed.assign(s_->names.size(), false);
}

void Recordset::Update() {
  if (s_->edit == State::Edit::None) return;
  Backend& backend = s_->conn->backend();
  const std::string& keyName = s_->names[s_->keyIndex];
  std::vector<Variant> params;
  std::string sql;
  if (s_->edit == State::Edit::Adding) {
    std::string cols, marks;
    for (size_t i = 0; i < s_->names.size(); ++i) {
      // Unassigned columns are left out of the INSERT so the table's defaults apply; with nothing
      // assigned the statement becomes DEFAULT VALUES.
      if (!s_->changed[i]) continue;
      if (!cols.empty()) {
        cols += ",";
        marks += ",";
      }
      cols += backend.quote(s_->names[i]);
      marks += "?";
      params.push_back(s_->editRow[i]);
    }
    sql = "INSERT INTO " + backend.quote(s_->table) +
          (cols.empty() ? std::string(" DEFAULT VALUES") : " (" + cols + ") VALUES (" + marks + ")");
  } else {
    std::string sets;
    for (size_t i = 0; i < s_->names.size(); ++i) {
      if (!s_->changed[i]) continue;
      if (!sets.empty()) sets += ",";
      sets += backend.quote(s_->names[i]) + "=?";
      params.push_back(s_->editRow[i]);
    }
    // An edit that changed nothing sends no statement and simply ends.
    if (sets.empty()) {
      CancelUpdate();
      return;
    }
    sql = "UPDATE " + backend.quote(s_->table) + " SET " + sets + " WHERE " + backend.quote(keyName) + "=?";
    // The key is taken from the row as read, not from the pending values, so a changed key still
    // finds the stored row.
    params.push_back(s_->rows[s_->pos][s_->keyIndex]);
  }
  // RETURNING yields the key of the written row; for an insert this is the new identity used to
  // read the row back.
  sql += " RETURNING " + backend.quote(keyName);
  ResultSet written = backend.run(sql, params);
  // No returned row means nothing was written; the edit stays pending.
  if (written.rows.empty()) throw DbError("the row to change no longer exists");
  // Read the row back as stored: defaults, the new identity and the engine's own types.
  ResultSet stored = backend.run("SELECT * FROM " + backend.quote(s_->table) + " WHERE " + backend.quote(keyName) + "=?",
                                 {written.rows[0][0]});
  // Columns the read-back does not return keep their pending values; names are matched without
  // regard to letter case.
  std::vector<Variant> row = s_->editRow;
  if (!stored.rows.empty()) {
    for (size_t i = 0; i < s_->names.size(); ++i)
      for (size_t j = 0; j < stored.names.size(); ++j)
        if (sameName(s_->names[i], stored.names[j])) row[i] = stored.rows[0][j];
  }
  if (s_->edit == State::Edit::Adding) {
    // An added row joins the end of rows and becomes current, so RecordCount counts it.
    s_->rows.push_back(std::move(row));
    s_->pos = static_cast<int64_t>(s_->rows.size()) - 1;
  } else {
    s_->rows[s_->pos] = std::move(row);
  }
  s_->edit = State::Edit::None;
  s_->editRow.clear();
  s_->changed.clear();
}

void Recordset::CancelUpdate() {
  s_->edit = State::Edit::None;
  s_->editRow.clear();
  s_->changed.clear();
}

// Resetting the whole state also drops the held connection, so the recordset is read-only again
// until reopened.
void Recordset::Close() { *s_ = State(); }

const MemberTable<Recordset>& Recordset::members() {
  static const MemberTable<Recordset> table = [] {
    MemberTable<Recordset> t;
    // Shared by Fields and Item: a string argument looks up a column by name, any other value is
    // turned into a number and read as a zero-based position.
    auto field = [](Recordset& self, Args& a) {
      const Variant& key = arg(a, 0);
      if (key.isString()) return self.Field(std::string_view(key.asString()));
      return self.Field(static_cast<int>(toLong(key)));
    };
    t.get("EOF", [](Recordset& self) { return Variant(self.Eof()); });
    t.get("BOF", [](Recordset& self) { return Variant(self.Bof()); });
    // The count is handed out as a Double.
    t.get("RecordCount", [](Recordset& self) { return Variant(static_cast<double>(self.RecordCount())); });
    t.getIndexed("Fields", 1, 1, field);
    t.getIndexed("Item", 1, 1, field);
    t.getIndexed("FieldName", 1, 1, [](Recordset& self, Args& a) { return Variant(self.FieldName(toLong(arg(a, 0)))); });
    t.get("FieldCount", [](Recordset& self) { return Variant(static_cast<int32_t>(self.FieldCount())); });
    t.method("SetField", 2, 2, [](Recordset& self, Args& a) {
      if (a[0].isString())
        self.SetField(std::string_view(a[0].asString()), a[1]);
      else
        self.SetField(static_cast<int>(toLong(a[0])), a[1]);
      return Variant();
    });
    t.method("MoveNext", 0, 0, [](Recordset& self, Args&) { self.MoveNext(); return Variant(); });
    t.method("MoveFirst", 0, 0, [](Recordset& self, Args&) { self.MoveFirst(); return Variant(); });
    t.method("Move", 1, 1, [](Recordset& self, Args& a) { self.Move(toLong(a[0])); return Variant(); });
    t.method("GetRows", 0, 1, [](Recordset& self, Args& a) {
      // A missing or absent argument means all remaining rows.
      return Variant(self.GetRows(a.empty() || a[0].isMissing() ? -1 : toLong(a[0])));
    });
    t.method("AddNew", 0, 0, [](Recordset& self, Args&) { self.AddNew(); return Variant(); });
    t.method("Update", 0, 0, [](Recordset& self, Args&) { self.Update(); return Variant(); });
    t.method("CancelUpdate", 0, 0, [](Recordset& self, Args&) { self.CancelUpdate(); return Variant(); });
    t.method("Close", 0, 0, [](Recordset& self, Args&) { self.Close(); return Variant(); });
    return t;
  }();
  return table;
}

}  // namespace tv::db
