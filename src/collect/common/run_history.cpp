// Writing and reading the runs' records. Only numbers and the kinds' own names reach the SQL
// text; names and messages are bound.
#include "collect/common/run_history.h"

#include <algorithm>

#include "collect/common/cached_row.h"
#include "collect/common/content_collection.h"
#include "collect/common/resume.h"
#include "collect/common/run_page.h"
#include "platform/automation/convert.h"
#include "platform/db/db.h"
#include "platform/text/strings.h"

namespace tv::collect {

namespace {

constexpr std::string_view kTable = "QX_CollectRun";
constexpr std::string_view kRunIdSessionKey = "CollectRunID";
// A message of a run as plain text on one line, cut to a readable length.
constexpr int32_t kMessageChars = 300;

// Newlines become spaces so that one message stays one entry in the "\n"-joined Messages column.
// The text is then cut at kMessageChars characters as text::Len counts them, plus an ellipsis: a
// 350-character message keeps its first 300 and ends in "…".
std::string messageText(const std::string& html) {
  std::string t = text::Trim(text::Replace(htmlToText(html), "\n", " "));
  return text::Len(t) > kMessageChars ? text::Left(t, kMessageChars) + "…" : t;
}

// Appends the messages to the kept ones ("\n"-joined), up to kRunMessagesKept.
std::string withMessages(const std::string& kept, const std::vector<std::string>& messages) {
  // The kept text is split on the same "\n" it was joined with. This works because messageText
  // never leaves a newline inside a message.
  std::vector<std::string> all;
  if (!kept.empty()) all = text::Split(kept, "\n");
  for (const auto& m : messages) {
    // Kept messages are never dropped, and the cap is checked before each new one. With 4 kept and
    // 3 new, only the first new message that is not blank is added. With 5 already kept, nothing
    // is added.
    if (all.size() >= kRunMessagesKept) break;
    std::string t = messageText(m);
    // A message that is empty once flattened takes no slot.
    if (!t.empty()) all.push_back(t);
  }
  std::string out;
  for (const auto& m : all) out += (out.empty() ? "" : "\n") + m;
  return out;
}

// The kind's command name reaches the SQL text as a quoted literal, so each apostrophe in it is
// doubled.
std::string kindLiteral(const ContentCollection& c) { return "'" + text::Replace(c.kind().commandName, "'", "''") + "'"; }

// Throws db::DbError when no connection comes back. Every caller runs inside resumeOnError or a
// catch, so the record step is skipped instead.
std::shared_ptr<db::Connection> connectionOf(ContentCollection& c) {
  c.EnsureConnections();
  auto conn = c.collectionConnection();
  if (!conn) throw db::DbError("no collection connection");
  return conn;
}

// The item's record still running; 0 when none.
int32_t runningRun(db::Connection& conn, const ContentCollection& c) {
  // MAX picks the newest running record of this kind and item. recordListStage marks earlier
  // running ones as abandoned, so normally there is only one.
  auto rs = conn.Execute("SELECT MAX(RunID) FROM " + std::string(kTable) + " WHERE Kind=" + kindLiteral(c) +
                         " AND ItemID=" + std::to_string(c.ItemID) + " AND Outcome='running'");
  int32_t id = rs->Eof() ? 0 : toLongOr0(rs->Field(0));
  rs->Close();
  return id;
}

std::string itemNameOf(db::Connection& conn, const ContentCollection& c) {
  // The item's name is copied into the run record when the record is opened. It is empty when the
  // item row is gone.
  auto rs = conn.Execute("SELECT ItemName FROM " + c.kind().itemTable + " WHERE ItemID=" + std::to_string(c.ItemID));
  std::string name = rs->Eof() ? std::string() : toTextOrEmpty(rs->Field(0));
  rs->Close();
  return name;
}

// The Outcome='running' condition keeps a record's first ending. A record already stopped,
// abandoned or ended is left as it was, so a second call changes nothing.
void endRun(db::Connection& conn, int32_t runId, std::string_view outcome) {
  conn.ExecuteParams("UPDATE " + std::string(kTable) + " SET Outcome=?,EndTime=?,LastTime=? WHERE RunID=? AND Outcome='running'",
                     {Variant(std::string(outcome)), Variant(now()), Variant(now()), Variant(runId)});
}

// A null or empty value gives "", which is how endTime reads while a run is still going. A Date is
// formatted by dateTimeText, and anything else is read as text.
std::string dateText(const Variant& v) {
  if (v.isNull() || v.isEmpty()) return "";
  return v.type() == VarType::Date ? dateTimeText(v.asDate()) : toTextOrEmpty(v);
}

// Fields are read by position in kColumns order. Position 8 (LastTime) has no RunRecord field and
// is skipped. Reordering kColumns therefore shifts every index below.
RunRecord recordOf(db::Recordset& rs) {
  RunRecord r;
  r.runId = toLongOr0(rs.Field(0));
  r.kind = toTextOrEmpty(rs.Field(1));
  r.itemId = static_cast<int32_t>(toLongOr0(rs.Field(2)));
  r.itemName = toTextOrEmpty(rs.Field(3));
  r.startedBy = toTextOrEmpty(rs.Field(4));
  r.via = toTextOrEmpty(rs.Field(5));
  r.startTime = dateText(rs.Field(6));
  r.endTime = dateText(rs.Field(7));
  r.lines = static_cast<int32_t>(toLongOr0(rs.Field(9)));
  r.handled = static_cast<int32_t>(toLongOr0(rs.Field(10)));
  r.stored = static_cast<int32_t>(toLongOr0(rs.Field(11)));
  r.skipped = static_cast<int32_t>(toLongOr0(rs.Field(12)));
  r.failed = static_cast<int32_t>(toLongOr0(rs.Field(13)));
  r.outcome = toTextOrEmpty(rs.Field(14));
  const std::string messages = toTextOrEmpty(rs.Field(15));
  if (!messages.empty()) r.messages = text::Split(messages, "\n");
  r.known = static_cast<int32_t>(toLongOr0(rs.Field(16)));
  r.notModified = static_cast<int32_t>(toLongOr0(rs.Field(17)));
  r.resumedFrom = static_cast<int32_t>(toLongOr0(rs.Field(18)));
  return r;
}

// The order here is the one recordOf's indexes assume.
constexpr std::string_view kColumns =
    "RunID,Kind,ItemID,ItemName,StartedBy,Via,StartTime,EndTime,LastTime,Lines,Handled,Stored,Skipped,Failed,Outcome,"
    "Messages,Known,NotModified,ResumedFrom";

}  // namespace

void recordListStage(ContentCollection& c, const Variant& startTime, std::optional<int32_t> lines,
                     const std::vector<std::string>& messages) {
  // Without a positive item number there is no record to open.
  if (c.ItemID <= 0) return;
  resumeOnError("the record is for the administrators; the run goes on without it", [&] {
    auto conn = connectionOf(c);
    const std::string table(kTable);
    const std::string kind = c.kind().commandName;
    // Any earlier record of this item still marked running is closed as abandoned before the new
    // one is inserted. After that, runningRun finds only the new record.
    conn->ExecuteParams("UPDATE " + table + " SET Outcome='abandoned',EndTime=? WHERE Kind=? AND ItemID=? AND Outcome='running'",
                        {Variant(now()), Variant(kind), Variant(c.ItemID)});
    // A session without the via key is a browser run.
    std::string via = toTextOrEmpty(c.sessionValue(kRunViaSessionKey));
    if (via.empty()) via = "browser";
    // The values follow the column list built below, one for one. EndTime is added last, and only
    // for a record born failed.
    std::vector<Variant> values{Variant(kind),
                                Variant(c.ItemID),
                                Variant(itemNameOf(*conn, c)),
                                Variant(toTextOrEmpty(c.sessionValue("AdminName"))),
                                Variant(via),
                                startTime,
                                Variant(now()),
                                Variant(lines.value_or(0)),
                                Variant(std::string(lines ? "running" : "failed")),
                                Variant(withMessages("", messages))};
    std::string sql = "INSERT INTO " + table + " (Kind,ItemID,ItemName,StartedBy,Via,StartTime,LastTime,Lines,Outcome,Messages";
    if (!lines) {
      sql += ",EndTime) VALUES (?,?,?,?,?,?,?,?,?,?,?)";
      values.push_back(Variant(now()));
    } else {
      sql += ") VALUES (?,?,?,?,?,?,?,?,?,?)";
    }
    conn->ExecuteParams(sql, values);
    // The insert does not return the new number, so it is read back with runningRun. It is kept in
    // the session for recordRunStopped.
    if (lines) c.setSessionValue(kRunIdSessionKey, Variant(runningRun(*conn, c)));
  });
}

void recordListPages(ContentCollection& c, int32_t notModified, int32_t resumedFrom) {
  // With both counts at zero there is nothing to note.
  if (notModified <= 0 && resumedFrom <= 0) return;
  resumeOnError("the record is for the administrators; the run goes on without it", [&] {
    auto conn = connectionOf(c);
    const int32_t runId = runningRun(*conn, c);
    if (runId == 0) return;
    // Only numbers are placed into this statement, so it runs without bound values.
    conn->Execute("UPDATE " + std::string(kTable) + " SET NotModified=" + std::to_string(notModified) +
                  ",ResumedFrom=" + std::to_string(resumedFrom) + " WHERE RunID=" + std::to_string(runId));
  });
}

void recordLine(ContentCollection& c, const CaptureResult& line) {
  resumeOnError("the record is for the administrators; the run goes on without it", [&] {
    auto conn = connectionOf(c);
    const int32_t runId = runningRun(*conn, c);
    if (runId == 0) return;
    // The column name comes from this fixed set of three: Stored, any kind of skip as Skipped, and
    // everything else as Failed. That is why it is written straight into the SQL.
    const std::string column = line.outcome == LineOutcome::Stored ? "Stored" : isSkipped(line.outcome) ? "Skipped" : "Failed";
    std::vector<std::string> messages;
    if (line.outcome == LineOutcome::Failed) {
      // A failed line's message has the form "title: message", with a fixed text when the capture
      // gave none.
      std::string m = line.message.empty() ? std::string("failed without a message") : line.message;
      if (!line.title.empty()) m = line.title + ": " + m;
      messages.push_back(m);
    }
    const std::string id = std::to_string(runId);
    std::string sql = "UPDATE " + std::string(kTable) + " SET Handled=Handled+1," + column + "=" + column + "+1,LastTime=?";
    std::vector<Variant> values{Variant(now())};
    if (!messages.empty()) {
      // Messages are read, appended to and written back in the same update as the counters, so the
      // kept list grows up to kRunMessagesKept.
      auto rs = conn->Execute("SELECT Messages FROM " + std::string(kTable) + " WHERE RunID=" + id);
      const std::string kept = rs->Eof() ? std::string() : toTextOrEmpty(rs->Field(0));
      rs->Close();
      sql += ",Messages=?";
      values.push_back(Variant(withMessages(kept, messages)));
    }
    conn->ExecuteParams(sql + " WHERE RunID=" + id, values);
    if (line.knownLink) {
      // This update runs in a nested step, so its failure stops here. The counters written just
      // before stay written.
      resumeOnError("a record made before links were counted has no column for them", [&] {
        conn->Execute("UPDATE " + std::string(kTable) + " SET Known=Known+1 WHERE RunID=" + id);
      });
    }
  });
}

void recordRunEnded(ContentCollection& c, std::string_view outcome, const std::vector<std::string>& messages) {
  resumeOnError("the record is for the administrators; the run is done without it", [&] {
    auto conn = connectionOf(c);
    const int32_t runId = runningRun(*conn, c);
    if (runId == 0) return;
    const std::string id = std::to_string(runId);
    // Failed is read before the record ends so that a "finished" outcome can still become
    // "failed". With Failed 2, "finished" is written as "failed"; any other outcome is written as
    // given.
    auto rs = conn->Execute("SELECT Failed,Messages FROM " + std::string(kTable) + " WHERE RunID=" + id);
    const int32_t failed = rs->Eof() ? 0 : toLongOr0(rs->Field(0));
    const std::string kept = rs->Eof() ? std::string() : toTextOrEmpty(rs->Field(1));
    rs->Close();
    // New messages are stored first, because endRun touches only the outcome and times.
    if (!messages.empty())
      conn->ExecuteParams("UPDATE " + std::string(kTable) + " SET Messages=? WHERE RunID=" + id,
                          {Variant(withMessages(kept, messages))});
    // A run whose lines failed did not do its work, whatever became of the rest.
    endRun(*conn, runId, outcome == "finished" && failed > 0 ? std::string_view("failed") : outcome);
  });
}

void recordRunStopped(ContentCollection& c) {
  resumeOnError("the record is for the administrators; the summary shows without it", [&] {
    // The number comes from the session rather than from runningRun, so only the run this session
    // opened is stopped. If that run has already ended, endRun's running condition leaves it
    // alone.
    const int32_t runId = toLongOr0(c.sessionValue(kRunIdSessionKey));
    if (runId <= 0) return;
    endRun(*connectionOf(c), runId, "stopped");
    // Resetting the number to 0 makes a second stop return early.
    c.setSessionValue(kRunIdSessionKey, Variant(int32_t{0}));
  });
}

std::vector<RunRecord> recentRuns(db::Connection& c, const std::string& kind, int32_t itemId, int limit) {
  // The limit is raised to at least 1, so 0 gives TOP 1. "WHERE 1=1" lets each filter be added
  // with AND.
  std::string sql = "SELECT TOP " + std::to_string(std::max(limit, 1)) + " " + std::string(kColumns) + " FROM " +
                    std::string(kTable) + " WHERE 1=1";
  // A kind given by the caller is quoted with its apostrophes doubled.
  if (!kind.empty()) sql += " AND Kind='" + text::Replace(kind, "'", "''") + "'";
  if (itemId > 0) sql += " AND ItemID=" + std::to_string(itemId);
  // Newest first, by run number.
  auto rs = c.Execute(sql + " ORDER BY RunID DESC");
  std::vector<RunRecord> out;
  for (; !rs->Eof(); rs->MoveNext()) out.push_back(recordOf(*rs));
  rs->Close();
  return out;
}

std::optional<RunRecord> runById(db::Connection& c, int32_t runId) {
  auto rs = c.Execute("SELECT " + std::string(kColumns) + " FROM " + std::string(kTable) +
                      " WHERE RunID=" + std::to_string(runId));
  std::optional<RunRecord> r;
  // When no row has this number the optional stays empty.
  if (!rs->Eof()) r = recordOf(*rs);
  rs->Close();
  return r;
}

std::optional<std::set<int32_t>> itemsEverRun(ContentCollection& c) {
  // Any std::exception, including the DbError from connectionOf, becomes nullopt. This sets
  // "cannot read" apart from an empty set, which means no item has run yet.
  try {
    auto conn = connectionOf(c);
    auto rs = conn->Execute("SELECT DISTINCT ItemID FROM " + std::string(kTable) + " WHERE Kind=" + kindLiteral(c));
    std::set<int32_t> items;
    for (; !rs->Eof(); rs->MoveNext()) items.insert(toLongOr0(rs->Field(0)));
    rs->Close();
    return items;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace tv::collect
