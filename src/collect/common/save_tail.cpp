// The duplicate rule, the transaction of row and counters, and the reported outcome.
#include "collect/common/save_tail.h"

#include <memory>

#include "collect/common/cached_row.h"
#include "collect/common/category.h"
#include "collect/common/content_collection.h"
#include "collect/common/page_text.h"
#include "host/messages.h"
#include "platform/db/db.h"

namespace tv::collect {

RepeatDecision decideRepeat(bool exists, int32_t repeatDeal, bool testMode) {
  RepeatDecision d;
  if (exists && repeatDeal == 0) return d;
  d.collected = true;
  if (testMode) return d;
  d.writeRow = true;
  d.addRow = !exists || repeatDeal >= 2;
  return d;
}

SaveResult saveCapturedRow(ContentCollection& c, const std::string& duplicateSql, bool testMode, int32_t classId,
                           const RowWriter& writeRow, const RowFollowUp& followUp) {
  SaveResult result;
  auto conn = c.siteConnection();
  bool inTransaction = false;
  try {
    if (!conn) throw db::DbError("no site connection");
    auto rs = std::make_shared<db::Recordset>();
    rs->Open(duplicateSql, conn, db::adOpenKeyset, db::adLockOptimistic);
    const RepeatDecision d = decideRepeat(!rs->Eof(), c.RepeatDeal, testMode);
    if (!d.collected) result.outcome = SaveOutcome::Duplicate;
    if (d.writeRow) {
      conn->BeginTrans();
      inTransaction = true;
      if (d.addRow) {
        ClassUpdateCountOn(*conn, c.ChannelID, classId);
        rs->AddNew();
      }
      writeRow(*rs);
      rs->Update();
      if (followUp) followUp(*rs, d.addRow);
      conn->CommitTrans();
      inTransaction = false;
    }
    rs->Close();
  } catch (const std::exception& e) {
    if (inTransaction) {
      try {
        conn->RollbackTrans();
      } catch (const std::exception&) {
        // The connection is gone; the open transaction went with it.
      }
    }
    result.outcome = SaveOutcome::Failed;
    result.failure = e.what();
  }
  return result;
}

std::optional<RepeatDecision> previewRepeat(ContentCollection& c, const std::string& duplicateSql, bool testMode) {
  try {
    auto conn = c.siteConnection();
    if (!conn) return std::nullopt;
    auto rs = std::make_shared<db::Recordset>();
    rs->Open(duplicateSql, conn, db::adOpenKeyset, db::adLockReadOnly);
    const bool exists = !rs->Eof();
    rs->Close();
    return decideRepeat(exists, c.RepeatDeal, testMode);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

void reportCaptureOutcome(ContentCollection& c, const SaveResult& result) {
  const CaptureOutcomeTexts& texts = c.kind().outcome;
  std::string status, detail;
  switch (result.outcome) {
    case SaveOutcome::Collected:
      c.setSessionValue("SucceedCount", Variant(toLongOr0(c.sessionValue("SucceedCount")) + 1));
      status = texts.collected;
      detail = texts.collectedDetail;
      break;
    case SaveOutcome::Duplicate:
      status = texts.skipped;
      detail = texts.skippedDetail;
      break;
    case SaveOutcome::Failed:
      host::ShowErrorTable("保存" + c.ModuleName + "出错！本篇" + c.ModuleName + "没有保存，采集继续进行。<br />" +
                           c.htmlEncode(result.failure));
      status = texts.skipped;
      detail = "保存" + c.ModuleName + "出错，没有保存";
      break;
  }
  // The texts are the kind's own markup; the module name is a setting: neither may end the string.
  c.write("<script>txt1.innerHTML='" + scriptString(status) + "';txt2.innerHTML='" + scriptString(detail) +
          "';</script>\r\n");
  c.flush();
}

}  // namespace tv::collect
