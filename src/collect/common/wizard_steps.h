// Steps 2 and 3 of the setup wizard, the parts the three kinds share: saving a posted rule
// string, the remote test fetches with their source blocks, and the list rule rows.
#pragma once

#include <cstdint>
#include <functional>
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
