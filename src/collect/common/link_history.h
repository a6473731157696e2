// The links each item has finished, kept in the site database (table QX_CollectLink) so
// that a later run, from this process or another sharing the database, does not fetch
// them again. A link is finished when its line stored a row, found the row already there
// or was refused by a rule; a failed line is not remembered and is tried again. A finished
// link whose row has since been deleted counts as new again.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "collect/common/capture_result.h"
#include "collect/common/content_kind.h"
#include "collect/common/run_protocol.h"

namespace tv::db {
class Connection;
}

namespace tv::collect {

class ContentCollection;

// The address a list file line names (the part before "|" for lines that carry a
// thumbnail), normalised: blanks trimmed, scheme and host in lower case, the fragment
// dropped. "" for a line without one.
std::string linkOfLine(std::string_view line, ListLine layout);
// The key the history keeps a link by: the SHA-256 of the normalised address, in hex.
std::string linkHash(std::string_view link);
// What the history of the loaded item belongs to: its list address, numbered page pattern
// and link markers. When any of them changes the item's earlier links no longer count.
std::string listKeyOf(ContentCollection& c);

// ---- used by the run stages (never throw: without the history every link is fetched) ----
// The list stage starts: the links and list page answers of the item kept under another
// list key are dropped.
void startLinkHistory(ContentCollection& c);
// True when line's link is finished for the loaded item and its row (when it has one) is
// still there, and the repeat rule keeps existing rows (with "update" or "add again" every
// link is fetched, as those rules ask).
bool linkKnown(ContentCollection& c, const std::string& line);
// Remembers line's link when r finished it (stored, duplicate, refused by a rule but not by
// test mode); a failed line's link is forgotten, and so are the list page answers of its
// run (the next run reads the list whole and tries the line again).
void rememberLink(ContentCollection& c, const std::string& line, const CaptureResult& r);
// The result of a line skipped because its link is known.
CaptureResult knownLinkResult();

// The list page answers of the loaded item (table QX_CollectListPage), for the list stage's
// conditional fetches. A database without the table answers "no validators" and keeps nothing.
class SiteListPageMemory : public ListPageMemory {
 public:
  explicit SiteListPageMemory(ContentCollection& c);
  toolkit::Validators validatorsOf(const std::string& url) override;
  bool keep(const std::string& url, const toolkit::Validators& v, const std::string& body) override;

 private:
  ContentCollection& c_;
  std::string listKey_;
};
// The item's run finished every line: the list page answers it read may stand for "nothing
// new" in the next run.
void confirmListPages(ContentCollection& c);

// ---- for the item list and `tolvamer collect --forget-history` --------------------------
// Forgets every link (and list page answer) kept for kind's item; the number of links
// forgotten. Throws db::DbError.
int64_t forgetLinkHistory(db::Connection& site, std::string_view kind, int32_t itemId);
// How many links are kept for kind's item. Throws db::DbError.
int64_t knownLinkCount(db::Connection& site, std::string_view kind, int32_t itemId);

}  // namespace tv::collect
