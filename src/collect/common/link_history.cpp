// The items' link history. Only numbers and the kinds' own names reach the SQL text; links,
// keys and titles are bound.
#include "collect/common/link_history.h"

#include "collect/common/cached_row.h"
#include "collect/common/content_collection.h"
#include "collect/common/resume.h"
#include "collect/common/rule_string.h"
#include "collect/common/save_tail.h"
#include "platform/automation/convert.h"
#include "platform/db/db.h"
#include "platform/text/digest.h"
#include "platform/text/strings.h"
#include "toolkit/vbprocess.h"

namespace tv::collect {

namespace {

// Holds the link rows. rememberLink deletes before it inserts, so each kind, item and link hash
// has at most one row, carrying the list key, outcome and title.
constexpr std::string_view kLinks = "QX_CollectLink";
// Holds one row per list page, with its ETag, Last-Modified, body hash and a Confirmed flag.
constexpr std::string_view kListPages = "QX_CollectListPage";

// Opens the connections when needed and gives the site connection; a missing one throws. Each
// caller in this file runs it inside resumeOnError.
std::shared_ptr<db::Connection> siteOf(ContentCollection& c) {
  c.EnsureConnections();
  auto conn = c.siteConnection();
  if (!conn) throw db::DbError("no site connection");
  return conn;
}

// Tells whether a line's link is done with. A rule skip counts only outside test mode, so a test
// run leaves rule-skipped links to be read again; a failure never counts.
bool finished(const CaptureResult& r) {
  switch (r.outcome) {
    case LineOutcome::Stored:
    case LineOutcome::SkippedDuplicate:
      return true;
    case LineOutcome::SkippedByRule:
      return !r.testMode;
    case LineOutcome::Failed:
      return false;
  }
  return false;
}

}  // namespace

std::string linkOfLine(std::string_view line, ListLine layout) {
  std::string link(line);
  if (layout == ListLine::LinkAndThumbnail) {
    if (size_t bar = link.find('|'); bar != std::string::npos) link.resize(bar);
  }
  link = text::Trim(text::Replace(text::Replace(link, "\r", ""), "\n", ""));
  // Dropping the fragment makes links that differ only after "#" share one hash.
  if (size_t hash = link.find('#'); hash != std::string::npos) link.resize(hash);
  // The scheme and the host name are the same in any letter case; the path may not be.
  const size_t scheme = link.find("://");
  if (scheme != std::string::npos) {
    // The host ends at the first "/" or "?" after "://", or at the end. Every ASCII capital before
    // it, scheme included, is lowered.
    size_t hostEnd = link.find_first_of("/?", scheme + 3);
    if (hostEnd == std::string::npos) hostEnd = link.size();
    for (size_t i = 0; i < hostEnd; ++i)
      if (link[i] >= 'A' && link[i] <= 'Z') link[i] = static_cast<char>(link[i] - 'A' + 'a');
  }
  return link;
}

// Links are stored and looked up by their SHA-256 hex digest, never by the link text.
std::string linkHash(std::string_view link) { return text::Sha256Hex(link); }

// The key changes when the list address changes, when the paginated list changes (counted only
// while pagination is on), or when one of the first four rule parts changes. Each part is
// newline-separated before hashing.
std::string listKeyOf(ContentCollection& c) {
  const RuleList rules(c.toolkit().ReplaceTrim(c.FindListCode, false));
  std::string key = text::Trim(c.RemoteListUrl);
  key += '\n';
  if (c.IsPagination != 0) key += c.PaginalList;
  // The region and link markers pick the links; the thumbnail markers do not.
  for (size_t i = 0; i < 4; ++i) key += '\n' + rules[i];
  return text::Sha256Hex(key);
}

// Drops this item's link and page rows that were made under another list key, so changed list
// settings start the history over. An ItemID of 0 or below keeps no history.
void startLinkHistory(ContentCollection& c) {
  if (c.ItemID <= 0) return;
  resumeOnError("without the history every link is fetched, as before it existed", [&] {
    auto conn = siteOf(c);
    const std::vector<Variant> key{Variant(c.kind().commandName), Variant(c.ItemID), Variant(listKeyOf(c))};
    conn->ExecuteParams("DELETE FROM " + std::string(kLinks) + " WHERE Kind=? AND ItemID=? AND ListKey<>?", key);
    conn->ExecuteParams("DELETE FROM " + std::string(kListPages) + " WHERE Kind=? AND ItemID=? AND ListKey<>?", key);
  });
}

bool linkKnown(ContentCollection& c, const std::string& line) {
  // An item without an ID, or with RepeatDeal set, answers false, so its links are always fetched.
  if (c.ItemID <= 0 || c.RepeatDeal != 0) return false;
  const std::string link = linkOfLine(line, c.kind().listLine);
  if (link.empty()) return false;
  bool known = false;
  resumeOnError("a link the history cannot answer for is fetched", [&] {
    c.readItem(c.ItemID);  // its list address and markers make the key (through the cache)
    auto conn = siteOf(c);
    const std::vector<Variant> key{Variant(c.kind().commandName), Variant(c.ItemID), Variant(linkHash(link))};
    // The key and the hashes are hex digits and the kind is our own name: none can change the statement.
    auto rs = conn->Execute("SELECT Outcome,Title FROM " + std::string(kLinks) + " WHERE Kind='" + c.kind().commandName +
                            "' AND ItemID=" + std::to_string(c.ItemID) + " AND LinkHash='" + linkHash(link) +
                            "' AND ListKey='" + listKeyOf(c) + "'");
    // With no row the link is unknown, and known stays false.
    if (rs->Eof()) {
      rs->Close();
      return;
    }
    const std::string outcome = toTextOrEmpty(rs->Field(0));
    const std::string title = toTextOrEmpty(rs->Field(1));
    rs->Close();
    // A rule-skipped link, or one that produced no title, is done with at once. Any other link is
    // checked against the row its title led to.
    if (outcome == outcomeName(LineOutcome::SkippedByRule) || title.empty()) {
      known = true;
      return;
    }
    // The link led to a row: only while the row is there is the link done with. A row the
    // administrator deleted is collected again.
    auto row = std::make_shared<db::Recordset>();
    const DuplicateQuery q = duplicateQuery(c, title);
    row->Open(q.sql, q.params, conn, db::adOpenKeyset, db::adLockReadOnly);
    known = !row->Eof();
    row->Close();
    // The stale row is removed, so the link is treated as new from here on.
    if (!known)
      conn->ExecuteParams("DELETE FROM " + std::string(kLinks) + " WHERE Kind=? AND ItemID=? AND LinkHash=?", key);
  });
  return known;
}

void rememberLink(ContentCollection& c, const std::string& line, const CaptureResult& r) {
  // Links answered from history are not rewritten, so their row keeps the outcome and AddTime of
  // the run that finished them.
  if (c.ItemID <= 0 || r.knownLink) return;
  const std::string link = linkOfLine(line, c.kind().listLine);
  if (link.empty()) return;
  resumeOnError("a link left out of the history is fetched again by the next run", [&] {
    auto conn = siteOf(c);
    const std::vector<Variant> key{Variant(c.kind().commandName), Variant(c.ItemID), Variant(linkHash(link))};
    // Any old row of the link goes first, so an unfinished line leaves no row and a finished one
    // leaves exactly one.
    conn->ExecuteParams("DELETE FROM " + std::string(kLinks) + " WHERE Kind=? AND ItemID=? AND LinkHash=?", key);
    if (!finished(r)) {
      // A list whose line is still to do is no list with nothing new: the next run reads it whole.
      conn->ExecuteParams("DELETE FROM " + std::string(kListPages) + " WHERE Kind=? AND ItemID=?", {key[0], key[1]});
      return;
    }
    // The row carries this run's list key, so startLinkHistory drops it once the key changes.
    conn->ExecuteParams("INSERT INTO " + std::string(kLinks) +
                            " (Kind,ItemID,LinkHash,ListKey,Link,Outcome,Title,ChannelID,AddTime) VALUES (?,?,?,?,?,?,?,?,?)",
                        {key[0], key[1], key[2], Variant(listKeyOf(c)), Variant(link),
                         Variant(std::string(outcomeName(r.outcome))), Variant(r.title), Variant(c.ChannelID),
                         Variant(now())});
  });
}

// Gives the result for a line that linkKnown answered for. knownLink makes rememberLink leave that
// line's row untouched.
CaptureResult knownLinkResult() {
  CaptureResult r;
  r.outcome = LineOutcome::SkippedDuplicate;
  r.knownLink = true;
  r.message = "known link: finished by an earlier run, not fetched again";
  return r;
}

// When no key can be made, listKey_ stays empty, and validatorsOf and keep then do nothing.
SiteListPageMemory::SiteListPageMemory(ContentCollection& c) : c_(c) {
  resumeOnError("without a key no answer is recalled and every page is read", [&] { listKey_ = listKeyOf(c); });
}

namespace {
// The statement's condition for one page of the item; the address is quote-doubled, the key
// is hex digits and the kind our own name.
std::string pageCondition(ContentCollection& c, const std::string& listKey, const std::string& url) {
  return " WHERE Kind='" + c.kind().commandName + "' AND ItemID=" + std::to_string(c.ItemID) + " AND ListKey='" +
         listKey + "' AND PageUrl='" + text::Replace(url, "'", "''") + "'";
}
}  // namespace

// Only a confirmed page gives its ETag and Last-Modified. An unconfirmed or missing page returns
// empty validators, so it is read whole.
toolkit::Validators SiteListPageMemory::validatorsOf(const std::string& url) {
  toolkit::Validators v;
  if (listKey_.empty() || c_.ItemID <= 0) return v;
  resumeOnError("a page without its validators is read whole", [&] {
    auto rs = siteOf(c_)->Execute("SELECT ETag,LastModified FROM " + std::string(kListPages) +
                                  pageCondition(c_, listKey_, url) + " AND Confirmed=1");
    if (!rs->Eof()) {
      v.etag = toTextOrEmpty(rs->Field(0));
      v.lastModified = toTextOrEmpty(rs->Field(1));
    }
    rs->Close();
  });
  return v;
}

bool SiteListPageMemory::keep(const std::string& url, const toolkit::Validators& v, const std::string& body) {
  if (listKey_.empty() || c_.ItemID <= 0) return false;
  bool unchanged = false;
  resumeOnError("an answer left unkept makes the next run read the page whole", [&] {
    auto conn = siteOf(c_);
    const std::string where = pageCondition(c_, listKey_, url);
    auto rs = conn->Execute("SELECT BodyHash,Confirmed FROM " + std::string(kListPages) + where);
    const bool had = !rs->Eof();
    const std::string hash = had ? toTextOrEmpty(rs->Field(0)) : std::string();
    const bool confirmed = had && toLongOr0(rs->Field(1)) == 1;
    rs->Close();
    // A not-modified answer brings no body, so the stored hash is kept. For example, a confirmed
    // row with hash H gives unchanged only when H is not empty and the new hash is also H.
    const std::string newHash = v.notModified ? hash : linkHash(body);
    unchanged = confirmed && !hash.empty() && newHash == hash;
    // The row is replaced, with Confirmed set only when unchanged. A changed page stays
    // unconfirmed until confirmListPages runs.
    conn->Execute("DELETE FROM " + std::string(kListPages) + where);
    conn->ExecuteParams("INSERT INTO " + std::string(kListPages) +
                            " (Kind,ItemID,PageUrl,ListKey,ETag,LastModified,BodyHash,Confirmed) VALUES (?,?,?,?,?,?,?,?)",
                        {Variant(c_.kind().commandName), Variant(c_.ItemID), Variant(url), Variant(listKey_),
                         Variant(v.etag), Variant(v.lastModified), Variant(newHash), Variant(int32_t{unchanged ? 1 : 0})});
  });
  return unchanged;
}

// Confirms every page row of this kind and item. A row that rememberLink deleted after a failed
// line is not brought back, so that list is read whole next time.
void confirmListPages(ContentCollection& c) {
  if (c.ItemID <= 0) return;
  resumeOnError("unconfirmed answers only make the next run read its list whole", [&] {
    siteOf(c)->ExecuteParams("UPDATE " + std::string(kListPages) + " SET Confirmed=1 WHERE Kind=? AND ItemID=?",
                             {Variant(c.kind().commandName), Variant(c.ItemID)});
  });
}

// Returns the count of link rows deleted. The item's page rows are deleted too but not counted.
int64_t forgetLinkHistory(db::Connection& site, std::string_view kind, int32_t itemId) {
  const std::vector<Variant> key{Variant(std::string(kind)), Variant(itemId)};
  const int64_t n = site.ExecuteParams("DELETE FROM " + std::string(kLinks) + " WHERE Kind=? AND ItemID=?", key);
  site.ExecuteParams("DELETE FROM " + std::string(kListPages) + " WHERE Kind=? AND ItemID=?", key);
  return n;
}

int64_t knownLinkCount(db::Connection& site, std::string_view kind, int32_t itemId) {
  // The kind comes from the caller here, so it is quote-doubled before it enters the statement.
  auto rs = site.Execute("SELECT COUNT(*) FROM " + std::string(kLinks) + " WHERE Kind='" +
                         text::Replace(kind, "'", "''") + "' AND ItemID=" + std::to_string(itemId));
  const int64_t n = rs->Eof() ? 0 : toLongOr0(rs->Field(0));
  rs->Close();
  return n;
}

}  // namespace tv::collect
