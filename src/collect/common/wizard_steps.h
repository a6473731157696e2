// Steps 2 and 3 of the setup wizard, the parts the three kinds share: saving a posted rule
// string, the remote test fetches with their source blocks, and the list rule rows.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <vector>

#include "collect/common/content_kind.h"
#include "collect/common/marker_check.h"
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

// A kind's SaveStep1 ("step2"): with `change` "yes" the step-1 checks (an alert on the first
// that fails) and the save of the posted form (saveStep1 with the kind's `more`), then step 2.
// listRows builds step 2's list rule rows from FindListCode; left empty, listRuleRows.
void saveStep1ThenStep2(ContentCollection& c, const std::function<void(db::Recordset& rs, bool isNew)>& more,
                        const std::function<std::string(const RuleList&)>& listRows = {});

// Step 2's page after step 1: reads the item (the requested one, else the one just saved,
// else the channel's newest), writes the form posting "step3" with the step menu (for an
// existing item), the list page's source when "显示源码" was ticked, and the list rule rows.
// An item that is not there alerts "错误的系统参数！".
void writeStep2(ContentCollection& c, int32_t requested, int32_t saved,
                const std::function<std::string(const RuleList&)>& listRows = {});

// What step 3 shows of item c.ItemID.
struct Step3Item {
  std::string encoding;
  std::string listUrl;
  RuleList list;          // FindListCode, line breaks removed
  std::string infoCode;   // FindInfoCode as stored
  int32_t paging = 0;     // the kind's column that opens the paging rows (IsNextPage, downpage)
  std::string demoUrl;    // NamedDemourl without quotes and apostrophes, trimmed
};
// Reads "SELECT ItemID,Encoding,RemoteListUrl,FindListCode,FindInfoCode," + pagingColumn +
// ",NamedDemourl" of item c.ItemID; false after the alert "错误的系统参数！" when it is not there.
bool readStep3Item(ContentCollection& c, std::string_view pagingColumn, Step3Item& item);
// The head of step 3: the form posting "step4", the title "采集项目第三步", the step menu and,
// with "显示源码", the first article's source. False when that source failed (the page
// has been sent back to step 2).
bool writeStep3Head(ContentCollection& c, const Step3Item& item);

// The phases every kind's SaveStep2 ("step3") starts with, for the requested item: with
// `change` "yes" the posted list rule stored (FindListCode0..listFields-1, each followed by
// "$$$", then tail); the item read for step 3 (readStep3Item with pagingColumn); the head
// of step 3 written. The item to show the kind's rows of; nullopt when the page ends there,
// having said why: the item is not there (alerted) or step 3's source failed (sent back to
// step 2).
std::optional<Step3Item> saveStep2Head(ContentCollection& c, int listFields, std::string_view tail,
                                      std::string_view pagingColumn);

// The end of step 3's form: the kind's rows, "指定演示URL：" with demoUrl, the buttons and
// the help block (helpHtml); then the test of the list markers after step 2's save.
void writeStep3Form(ContentCollection& c, const std::string& rows, const std::string& demoUrl, std::string_view helpHtml);

// A kind's SaveStep3 ("step4" and "demo") for item c.ItemID: with `change` "yes" stores
// FindInfoCode (the posted FindInfoCode0..infoFields-1, each followed by "$$$", then
// tailZeros "0" fields), pagingColumn from the request and NamedDemourl (apostrophes
// removed, trimmed); then for action "demo" or "显示源码" runs showDemo, else writes the
// closing page; after a save either is followed by the test of the markers `fields`. Stops
// after the alert when the item is not there.
void saveStep3(ContentCollection& c, int infoFields, int tailZeros, std::string_view pagingColumn,
               const std::vector<MarkerField>& fields, const std::function<void()>& showDemo);

// The list rule rows FindListCode0..5 of steps 2 (articles and software).
std::string listRuleRows(ContentCollection& c, const RuleList& list);

}  // namespace tv::collect::wizard
