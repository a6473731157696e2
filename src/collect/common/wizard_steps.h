// Steps 2 and 3 of the setup wizard, the parts the three kinds share: saving a posted rule
// string, the remote test fetches with their source blocks, and the list rule rows.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "collect/common/content_kind.h"
#include "collect/common/rule_string.h"

namespace tv::db {
class Recordset;
}
namespace tv::toolkit {
class VBProcess;
}

namespace tv::collect {
class ContentCollection;
}

namespace tv::collect::wizard {

// True when the posted `change` (blanks removed) is "yes": the form asks for a save.
bool changeRequested(ContentCollection& c);
// The posted fields prefix0..prefix<count-1>, each followed by "$$$", then tail; stored as
// typed (line breaks and leading blanks are part of a marker).
std::string postedRule(ContentCollection& c, std::string_view prefix, int count, std::string_view tail);
// Removes the cache entry of item c.ItemID, opens sql for change and lets `set` change the
// row; false after the alert "错误的系统参数！" when there is no row.
bool saveItemColumns(ContentCollection& c, const ContentKind& kind, const std::string& sql,
                     const std::function<void(db::Recordset&)>& set);

// SaveStep1: with `change`, checks the posted step-1 form (alert and back on the first
// failure) and saves it (saveStep1, `more` setting the kind's columns); then writes step 2's
// form for the item (the requested one, or the one just stored) with the list rule rows
// listRows builds from its FindListCode, after the list page's source when "显示源码" is ticked.
void step1ThenStep2(ContentCollection& c, const ContentKind& kind,
                    const std::function<void(db::Recordset& rs, bool isNew)>& more,
                    const std::function<std::string(const RuleList&)>& listRows);

// What step 3's form shows of an item.
struct Step3Item {
  std::string encoding;
  std::string listUrl;
  RuleList list;            // FindListCode after ReplaceTrim
  RuleList info;            // FindInfoCode as stored
  int32_t paging = 0;       // the kind's paging column (IsNextPage, DownPage)
  std::string demoUrl;      // NamedDemourl without quotes, trimmed
};
// SaveStep2's page after its save: reads item c.ItemID of the channel ("SELECT ItemID,
// Encoding,RemoteListUrl,FindListCode,FindInfoCode,<pagingColumn>,NamedDemourl"), writes the
// form head of step 3 with its step menu and, with "显示源码", the first article's source.
// nullopt after the alert (no row) or a failed source fetch.
std::optional<Step3Item> writeStep3Head(ContentCollection& c, const ContentKind& kind, std::string_view pagingColumn);

// The rows of the page rule fields of step 3: text areas FindInfoCode<i> with the stored
// fields HTML-encoded, and the rows InfoCode<i> that the group radios show or hide.
class InfoRows {
 public:
  InfoRows(ContentCollection& c, const RuleList& info) : c_(c), info_(info) {}
  std::string area(int i) const;
  std::string hidden(int i, std::string_view label, std::string_view blueNote = "", bool visible = false) const;

 private:
  ContentCollection& c_;
  const RuleList& info_;
};

// What the demo reads of an item besides what it sets on the object.
struct DemoItem {
  int32_t paging = 0;  // the kind's paging column
  std::string remoteListUrl;
  std::string findListCode;
  std::string namedDemoUrl;
};
// The demo's item: reads "SELECT ItemID,AutoClass,Encoding,RemoteListUrl,RemoveCode,
// FindListCode,FindInfoCode,<pagingColumn>,RetuneClass,NamedDemourl,strReplace" of item
// c.ItemID, sets AutoClass, Encoding, RemoveCode, FindInfoCode, RetuneClass and strReplace on
// c (the capture reads them there, as in a run) and writes the table head with the step
// menu. nullopt after the alert "错误的系统参数！" when there is no row.
std::optional<DemoItem> readDemoItem(ContentCollection& c, std::string_view pagingColumn);

// A failed test of a wizard step (step 3's source, the demo): the alert, then the page of
// step `stepAction` ("step2", "step3") of item c.ItemID afresh. Stepping back instead would
// land on a page that came from a posted form, and the browser would ask to post it again.
void alertToStep(ContentCollection& c, std::string_view msg, std::string_view stepAction);

// The first article address of a list page: fetches the list page, cuts the list region by
// L(0)/L(1) and the first link by L(2)/L(3), and makes it absolute against listUrl. Returns
// the message of the step that failed, or "" with url set. timeoutMs above 0 limits the fetch.
std::string firstArticleUrl(toolkit::VBProcess& tk, const std::string& listUrl, const std::string& encoding,
                            const RuleList& list, std::string& url, long timeoutMs = 0);

// Step 2 with "显示源码": fetches the posted RemoteListUrl with the posted Encoding and writes
// its source block. When nothing comes back, writes the alert that returns to step 1 of the
// item and returns false.
bool writeListSource(ContentCollection& c, int32_t itemId);
// Step 3 with "显示源码": finds the first article of the item's list and writes its source
// block. A failing step alerts and returns to step 2 (alertToStep); then it returns false.
bool writeArticleSource(ContentCollection& c, const std::string& listUrl, const std::string& encoding,
                        const RuleList& list);

// The list rule rows FindListCode0..5 of steps 2 (articles and software).
std::string listRuleRows(ContentCollection& c, const RuleList& list);

}  // namespace tv::collect::wizard
