// The page message routines every page-producing class reports through: alerts with a step
// back or a reload, the error table of a run, the list pager call and list items.
// Each writes through the thread's Response and flushes; with no Response they do nothing
// (AlertRedirect still ends the page).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tv::host {

// The alert escaping rule: "<li>" removed, "</li>" becomes backslash-n (both without
// regard to letter case), then every double quote becomes backslash-quote.
std::string escapeAlert(std::string_view msg);

// Alerts msg and steps the browser back; the page goes on (the caller returns).
void AlertBack(std::string_view msg);
// Alerts msg, reloads the referring page (HTTP_REFERER) and ends the page (throws page::PageEnd).
// A referrer that is no page of this site (or none) gives fallback instead, "?" (the page
// without its query) when that is empty.
[[noreturn]] void AlertRedirect(std::string_view msg, std::string_view fallback = {});
// Writes the centred error table holding msg unchanged (HTML allowed); the page goes on.
void ShowErrorTable(std::string_view msg);
// Writes <script>ShowListPage(current,pages,records,size,'linkText','listName');</script>
// and a line break; the texts are written unescaped.
void WriteListPager(int32_t currentPage, int32_t pageCount, int32_t recordCount, int32_t pageSize,
                    std::string_view linkText, std::string_view listName);
// Writes "<li>" msg "</li>" and flushes.
void InnerHtml(std::string_view msg);

// The messages AlertBack, AlertRedirect and ShowErrorTable gave on this thread since the
// last call, oldest first (at most the first 20, as given), and forgets them: a run's record
// keeps what its pages told the person.
std::vector<std::string> takeShownMessages();

// Writes text and ends the page through the thread's Response (throws page::PageEnd even
// when there is no Response).
[[noreturn]] void writeAndEnd(std::string_view text);

}  // namespace tv::host
