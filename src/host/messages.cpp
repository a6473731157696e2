// The page message routines: alerts, the run's error table, the list pager, list items.
#include "host/messages.h"

#include <string>
#include <utility>

#include "host/context.h"
#include "platform/pagehost/origin.h"
#include "platform/text/strings.h"

namespace tv::host {

namespace {
constexpr std::string_view kCrLf = "\r\n";

// Writes and flushes through the thread's Response; a missing Response is skipped.
void writeFlushed(const std::string& text) {
  auto& response = pageContext().Response;
  if (!response) return;
  response->Write(text);
  response->Flush();
}

thread_local std::vector<std::string> tShown;

void remember(std::string_view msg) {
  constexpr size_t kKept = 20;
  if (tShown.size() < kKept) tShown.emplace_back(msg);
}
}  // namespace

std::vector<std::string> takeShownMessages() { return std::exchange(tShown, {}); }

std::string escapeAlert(std::string_view msg) {
  using text::Compare;
  std::string s = text::Replace(msg, "<li>", "", Compare::Text);
  s = text::Replace(s, "</li>", "\\n", Compare::Text);
  return text::Replace(s, "\"", "\\\"");
}

void AlertBack(std::string_view msg) {
  remember(msg);
  std::string out = "<script language=\"javascript\">";
  out += kCrLf;
  out += "alert(\"" + escapeAlert(msg) + "\");";
  out += "history.back();";
  out += kCrLf;
  out += "</script>";
  out += kCrLf;
  writeFlushed(out);
}

// The referring address comes from the browser: keep it inside the script string, so a
// quote, a backslash, a line break or a "</script>" in it cannot end the string or the script.
// An ordinary address passes unchanged.
static std::string scriptStringText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '"': out += "%22"; break;
      case '\\': out += "%5C"; break;
      case '<': out += "%3C"; break;
      case '>': out += "%3E"; break;
      case '\r': out += "%0D"; break;
      case '\n': out += "%0A"; break;
      default: out += c;
    }
  }
  return out;
}

void AlertRedirect(std::string_view msg, std::string_view fallback) {
  remember(msg);
  auto& ctx = pageContext();
  // Only a page of this site: with none (a pasted link, a browser that sends no Referer) a
  // reload would repeat the action without end, and another site's address is no way back.
  std::string referer = ctx.Request ? page::siteReferer(*ctx.Request) : std::string();
  if (referer.empty()) referer = fallback.empty() ? std::string_view("?") : fallback;
  std::string out = "<script language=\"javascript\">";
  out += kCrLf;
  out += "alert(\"" + escapeAlert(msg) + "\");";
  out += "location.replace(\"" + scriptStringText(referer) + "\");";
  out += kCrLf;
  out += "</script>";
  out += kCrLf;
  writeAndEnd(out);
}

void ShowErrorTable(std::string_view msg) {
  remember(msg);
  std::string out;
  out += kCrLf;
  out += kCrLf;
  out += "<table cellpadding=\"2\" cellspacing=\"1\" border=\"0\" width=\"100%\" class=\"tableBorder1\" align=\"center\">";
  out += kCrLf;
  out += "<tr><th>错误提示信息!</th></tr>";
  out += kCrLf;
  out += "<tr><td align=\"center\" class=\"TableRow1\" height=\"50\">";
  out += msg;
  out += "</td></tr>";
  out += kCrLf;
  out += "</table>";
  out += kCrLf;
  writeFlushed(out);
}

void WriteListPager(int32_t currentPage, int32_t pageCount, int32_t recordCount, int32_t pageSize,
                    std::string_view linkText, std::string_view listName) {
  std::string out = "<script>ShowListPage(";
  out += std::to_string(currentPage) + "," + std::to_string(pageCount) + "," + std::to_string(recordCount) + "," +
         std::to_string(pageSize);
  out += ",'";
  out += linkText;
  out += "','";
  out += listName;
  out += "');</script>";
  out += kCrLf;
  writeFlushed(out);
}

void InnerHtml(std::string_view msg) {
  std::string out = "<li>";
  out += msg;
  out += "</li>";
  writeFlushed(out);
}

void writeAndEnd(std::string_view text) {
  auto response = pageContext().Response;
  if (response) {
    response->Write(text);
    response->End();
  }
  throw page::PageEnd{};
}

}  // namespace tv::host
