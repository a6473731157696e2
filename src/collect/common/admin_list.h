// The item list of a channel with paging and per-item links, deleting and cloning items,
// the wizard's step menu and the end-of-run summary: shared by the three kinds and driven
// by each kind's ContentKind.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "collect/common/content_kind.h"

namespace tv::collect {

class ContentCollection;

// Which page of the item list a request shows.
struct ListPaging {
  int32_t currentPage = 0;  // 1-based; 0 when there are no items
  int32_t pageCount = 0;
};
// The page to show for `records` rows, `pageSize` rows per page and the requested page
// (0 or less means the first; beyond the last means the last).
ListPaging listPaging(int32_t records, int32_t pageSize, int32_t requestedPage);

// The item numbers of a "del" request: numbers separated by commas (blanks around them
// allowed, as a form with several ticked boxes posts them), rebuilt as "1,2,3"; nullopt for
// anything else, so nothing else ever reaches the statement.
std::optional<std::string> itemIdList(std::string_view requestValue);

// The default page: the channel's items (each with its number beside its name), PageListNum
// per page, newest run first; with
// action "yes" also the end-of-run summary (which resets Session("SucceedCount")).
void writeItemList(ContentCollection& c, const ContentKind& kind);
// "del": deletes the listed items and sends the browser back to the referring page.
void deleteItems(ContentCollection& c, const ContentKind& kind);
// "copy": adds a copy of the item (its name marked "（副本）", a new number, last run now) and
// reloads the list.
void cloneItem(ContentCollection& c, const ContentKind& kind);
// "forget": clears the link history of the request's item and reloads the list with an
// alert saying how many links were forgotten.
void forgetItemLinks(ContentCollection& c, const ContentKind& kind);
// The row of wizard step links of one item.
void writeStepMenu(ContentCollection& c, int32_t itemId);

}  // namespace tv::collect
