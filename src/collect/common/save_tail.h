// The end of every kind's capture: the duplicate query, the repeat rule and test mode, the
// row and its class counters written together in one transaction, and the outcome shown on
// the progress page. The kind brings its duplicate query and its row.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "collect/common/capture_result.h"
#include "platform/automation/variant.h"

namespace tv::db {
class Recordset;
}
namespace tv::toolkit {
class VBProcess;
}

namespace tv::collect {

class ContentCollection;

// Where a capture request stands in its run: the line it captures and the run's start time,
// as the skip link of the report carries them on.
struct CaptureStart {
  int32_t line = 0;
  std::string d;
};
// The prologue of every capture: the request's item loaded (c.ItemID, c.readItem), its
// line and start time read (a start time that is no number is replaced), the channel
// defaulted and both connections opened. nullopt, with line's message, when the request
// names no item.
std::optional<CaptureStart> startCapture(ContentCollection& c, CaptureResult& line);

// Where a downloaded file of a capture goes: the date folder (the class folder for PathForm
// 9, the class folder and the day for 8, the dated folder of PathForm otherwise) and the
// virtual folder, base + date folder. Both end in "/".
struct StorageFolder {
  std::string dateFolder;
  std::string virtualFolder;
};
StorageFolder storageFolder(toolkit::VBProcess& tk, int16_t pathForm, const std::string& classFolder,
                            const std::string& base);

// The query that finds an earlier row of the same title for the repeat rule: the statement
// with a "?" where the title goes, and the values bound to its placeholders.
struct DuplicateQuery {
  std::string sql;
  std::vector<Variant> params;
};
// From the kind's description: its content table and duplicate column, within c.ChannelID
// when the kind keeps duplicates per channel. The title is bound, never spliced.
DuplicateQuery duplicateQuery(const ContentCollection& c, const std::string& title);

// What the repeat rule makes of one captured row.
struct RepeatDecision {
  bool writeRow = false;       // a row is written (added or the existing one overwritten)
  bool addRow = false;         // the row is a new one, and the class counters rise with it
  bool collected = false;      // the capture is reported as collected
};
// exists: a row of the same title is stored; repeatDeal: 0 skip, 1 update, 2+ add another;
// testMode: nothing is written, and everything that would be is reported as collected.
RepeatDecision decideRepeat(bool exists, int32_t repeatDeal, bool testMode);

enum class SaveOutcome { Collected, Duplicate, Failed };
struct SaveResult {
  SaveOutcome outcome = SaveOutcome::Collected;
  std::string failure;      // the database's message when the save failed
  bool rowWritten = false;  // a row was added or overwritten (never in test mode)
};

// Sets the kind's columns, in its order, on the added or the existing row.
using RowWriter = std::function<void(db::Recordset&)>;
// Runs after the row is stored, inside the same transaction: the stored row (a new row's
// identity read back) and whether it was added. A throw undoes the row and the counters.
using RowFollowUp = std::function<void(db::Recordset& stored, bool added)>;

// Opens the duplicate query (cursor 1, lock 3) on the site connection and applies the repeat rule
// with c.RepeatDeal. A row to write is written with writeRow and, when it is a new one, the
// counters of classId and its ancestors are raised in the same transaction: a failure keeps
// neither and comes back as Failed.
SaveResult saveCapturedRow(ContentCollection& c, const DuplicateQuery& duplicate, bool testMode, int32_t classId,
                           const RowWriter& writeRow, const RowFollowUp& followUp = nullptr);
// The repeat rule's decision for the duplicate query as it stands now, without writing anything
// (a kind that must know it before slow work); nullopt when the query fails, with the
// database's message in *failure when given.
std::optional<RepeatDecision> previewRepeat(ContentCollection& c, const DuplicateQuery& duplicate, bool testMode,
                                            std::string* failure = nullptr);

// The outcome on the progress page, and in line: Session("SucceedCount") rises for a
// collected capture (test mode too, which the line records as skipped by rule), a failed
// save shows its error table and fails the line with its message, and the script fills the
// spans txt1 and txt2 with the kind's outcome texts.
void reportCaptureOutcome(ContentCollection& c, const SaveResult& result, CaptureResult& line);

// Fails the line with message, shown in an error table (markup allowed).
void failLine(CaptureResult& line, const std::string& message);
// The duplicate check could not be made: the line fails (nothing is fetched or written),
// with the database's message.
void failDuplicateCheck(ContentCollection& c, CaptureResult& line, const std::string& failure);

}  // namespace tv::collect
