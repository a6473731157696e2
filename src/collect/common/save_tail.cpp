// The duplicate rule, the transaction of row and counters, and the reported outcome.
#include "collect/common/save_tail.h"

#include <memory>

#include "collect/common/cached_row.h"
#include "collect/common/category.h"
#include "collect/common/content_collection.h"
#include "collect/common/run_protocol.h"
#include "collect/common/page_text.h"
#include "host/messages.h"
#include "platform/db/db.h"
#include "platform/text/strings.h"
#include "toolkit/vbprocess.h"

namespace tv::collect {

// An ItemID of 0 counts as no item: the line gets its message and nothing is loaded, read or
// connected.
std::optional<CaptureStart> startCapture(ContentCollection& c, CaptureResult& line) {
  const int32_t itemId = c.requestNumber("ItemID");
  if (itemId == 0) {
    line.message = "no item number in the request";
    return std::nullopt;
  }
  // ItemID is set on the collection before readItem, so the loaded item and the rest of the
  // capture agree on it.
  c.ItemID = itemId;
  c.readItem(itemId);
  CaptureStart at;
  at.line = wholeNumber(c.requestValue("page")).value_or(0);
  at.d = c.requestValue("D");
  // D travels back into the page's links: only a number may.
  if (!validTimer(at.d)) at.d = startTimer();
  // A channel already set on the collection is kept; only a ChannelID of 0 falls back to the
  // request's channel.
  if (c.ChannelID == 0) c.ChannelID = c.requestChannel();
  // Both connections at once: the class check and the save use the site connection.
  c.EnsureConnections();
  return at;
}

// Example: base "/up/", classFolder "news/" and pathForm 9 give dateFolder "news/" and
// virtualFolder "/up/news/"; pathForm 8 adds BuildDatePath(8) after "news/"; any other form uses
// BuildDatePath(pathForm) alone.
StorageFolder storageFolder(toolkit::VBProcess& tk, int16_t pathForm, const std::string& classFolder,
                            const std::string& base) {
  StorageFolder f;
  if (pathForm == 9)
    f.dateFolder = classFolder;
  else if (pathForm == 8)
    f.dateFolder = classFolder + tk.BuildDatePath(8);
  else
    f.dateFolder = tk.BuildDatePath(pathForm);
  f.virtualFolder = base + f.dateFolder;
  return f;
}

// Table and column names come from the kind and are spliced in; only the channel number and the
// bound title vary. Example: table Article, column Title, per channel, ChannelID 3 gives "SELECT *
// FROM Article WHERE ChannelID=3 And Title=?".
DuplicateQuery duplicateQuery(const ContentCollection& c, const std::string& title) {
  const ContentKind& k = c.kind();
  DuplicateQuery q;
  q.sql = "SELECT * FROM " + k.contentTable + " WHERE ";
  if (k.duplicatesPerChannel) q.sql += "ChannelID=" + std::to_string(c.ChannelID) + " And ";
  q.sql += k.duplicateColumn + "=?";
  q.params.emplace_back(title);
  return q;
}

// Traced: an existing row with repeatDeal 0 yields all false (a duplicate); test mode yields
// collected only; otherwise the row is written, and it is added when no row exists or repeatDeal
// is 2 or more. With repeatDeal 1 and an existing row, addRow is false, so the found row is
// overwritten.
RepeatDecision decideRepeat(bool exists, int32_t repeatDeal, bool testMode) {
  RepeatDecision d;
  if (exists && repeatDeal == 0) return d;
  d.collected = true;
  if (testMode) return d;
  d.writeRow = true;
  d.addRow = !exists || repeatDeal >= 2;
  return d;
}

SaveResult saveCapturedRow(ContentCollection& c, const DuplicateQuery& duplicate, bool testMode, int32_t classId,
                           const RowWriter& writeRow, const RowFollowUp& followUp) {
  SaveResult result;
  auto conn = c.siteConnection();
  bool inTransaction = false;
  try {
    // Throwing here sends a missing connection down the same path as a database error, so it comes
    // back as Failed.
    if (!conn) throw db::DbError("no site connection");
    auto rs = std::make_shared<db::Recordset>();
    // A keyset cursor with an optimistic lock lets the found row be overwritten in place or a new
    // row be added on the same recordset.
    rs->Open(duplicate.sql, duplicate.params, conn, db::adOpenKeyset, db::adLockOptimistic);
    const RepeatDecision d = decideRepeat(!rs->Eof(), c.RepeatDeal, testMode);
    // Outcome stays Collected in every other case, test mode included.
    if (!d.collected) result.outcome = SaveOutcome::Duplicate;
    if (d.writeRow) {
      conn->BeginTrans();
      inTransaction = true;
      if (d.addRow) {
        // The class counters rise only for an added row, and inside the transaction, so a later
        // failure also undoes them.
        ClassUpdateCountOn(*conn, c.ChannelID, classId);
        rs->AddNew();
      }
      // With no AddNew, writeRow sets the columns of the first row the duplicate query found.
      writeRow(*rs);
      rs->Update();
      // followUp runs after Update, so an added row's identity can already be read, and before the
      // commit, so a throw from it rolls back the row and the counters.
      if (followUp) followUp(*rs, d.addRow);
      conn->CommitTrans();
      inTransaction = false;
      // rowWritten is set only after the commit succeeds.
      result.rowWritten = true;
    }
    rs->Close();
  } catch (const std::exception& e) {
    // The rollback is tried only once BeginTrans has run; a failure before it has nothing to undo.
    if (inTransaction) {
      try {
        conn->RollbackTrans();
      } catch (const std::exception&) {
        // The connection is gone; the open transaction went with it.
      }
    }
    // Any exception wins over an earlier Duplicate decision.
    result.outcome = SaveOutcome::Failed;
    result.failure = e.what();
  }
  return result;
}

// Runs the same query read-only and hands the result to decideRepeat, so the decision matches what
// saveCapturedRow would make while the stored rows stay as they are.
std::optional<RepeatDecision> previewRepeat(ContentCollection& c, const DuplicateQuery& duplicate, bool testMode,
                                            std::string* failure) {
  try {
    auto conn = c.siteConnection();
    if (!conn) throw db::DbError("no site connection");
    auto rs = std::make_shared<db::Recordset>();
    rs->Open(duplicate.sql, duplicate.params, conn, db::adOpenKeyset, db::adLockReadOnly);
    const bool exists = !rs->Eof();
    rs->Close();
    return decideRepeat(exists, c.RepeatDeal, testMode);
  } catch (const std::exception& e) {
    if (failure) *failure = e.what();
    return std::nullopt;
  }
}

void failLine(CaptureResult& line, const std::string& message) {
  host::ShowErrorTable(message);
  markFailed(line, message);
}

// The database message is HTML-encoded because failLine shows its text as markup.
void failDuplicateCheck(ContentCollection& c, CaptureResult& line, const std::string& failure) {
  failLine(line, "检查重复" + c.ModuleName + "出错！本条没有采集，采集继续进行。<br />" + c.htmlEncode(failure));
}

void reportCaptureOutcome(ContentCollection& c, const SaveResult& result, CaptureResult& line) {
  const CaptureOutcomeTexts& texts = c.kind().outcome;
  std::string status, detail;
  switch (result.outcome) {
    case SaveOutcome::Collected:
      // The session count is read as a number (0 when it is not one) and raised by one; test-mode
      // captures are counted as well.
      c.setSessionValue("SucceedCount", Variant(toLongOr0(c.sessionValue("SucceedCount")) + 1));
      status = texts.collected;
      detail = texts.collectedDetail;
      // Collected without a written row happens only in test mode, because a real write either
      // commits or turns into Failed.
      line.outcome = result.rowWritten ? LineOutcome::Stored : LineOutcome::SkippedByRule;
      line.message = result.rowWritten ? "" : "test mode: nothing written";
      line.testMode = !result.rowWritten;
      break;
    case SaveOutcome::Duplicate:
      status = texts.skipped;
      detail = texts.skippedDetail;
      line.outcome = LineOutcome::SkippedDuplicate;
      line.message = detail;
      break;
    // failLine shows the error table and sets the line's failure, so this case sets no line
    // outcome of its own.
    case SaveOutcome::Failed:
      failLine(line, "保存" + c.ModuleName + "出错！本篇" + c.ModuleName + "没有保存，采集继续进行。<br />" +
                         c.htmlEncode(result.failure));
      status = texts.skipped;
      detail = "保存" + c.ModuleName + "出错，没有保存";
      break;
  }
  // The texts are the kind's own markup; the module name is a setting: neither may end the string.
  c.write("<script>txt1.innerHTML='" + scriptString(status) + "';txt2.innerHTML='" + scriptString(detail) +
          "';</script>\r\n");
  // Flushing sends the script out now, so the progress page shows this outcome before the request
  // ends.
  c.flush();
}

}  // namespace tv::collect
