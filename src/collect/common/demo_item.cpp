// The demo's item and the detail page it shows.
#include "collect/common/demo_item.h"

#include "collect/common/cached_row.h"
#include "collect/common/content_collection.h"
#include "collect/common/rule_string.h"
#include "collect/common/wizard_steps.h"
#include "host/messages.h"
#include "platform/db/db.h"
#include "platform/text/strings.h"
#include "toolkit/vbprocess.h"

namespace tv::collect {

bool readDemoItem(ContentCollection& c, std::string_view pagingColumn, DemoItem& item) {
  // An ItemID already set on the object wins over the request.
  if (c.ItemID == 0) c.ItemID = c.requestNumber("ItemID");
  bool found = false;
  try {
    c.EnsureConnections();
    // Both ChannelID and ItemID must match, so an item of another channel counts as not found.
    auto rs = c.collectionConnection()->Execute(
        "SELECT ItemID,AutoClass,Encoding,RemoteListUrl,RemoveCode,FindListCode,FindInfoCode," + std::string(pagingColumn) +
        ",RetuneClass,NamedDemourl,strReplace FROM " + c.kind().itemTable + " WHERE ChannelID=" +
        std::to_string(c.ChannelID) + " And ItemID=" + std::to_string(c.ItemID));
    // A missing, closed or empty recordset leaves found false.
    if (rs && rs->IsOpen() && !rs->Eof()) {
      found = true;
      // The cutting reads these from the object, as it does in a run.
      c.AutoClass = toIntegerOr0(rs->Field("AutoClass"));
      c.Encoding = toTextOrNothing(rs->Field("Encoding"));
      c.RemoveCode = toTextOrNothing(rs->Field("RemoveCode"));
      c.FindInfoCode = toTextOrNothing(rs->Field("FindInfoCode"));
      c.RetuneClass = toTextOrNothing(rs->Field("RetuneClass"));
      c.strReplace = toTextOrNothing(rs->Field("strReplace"));
      item.paging = toIntegerOr0(rs->Field(pagingColumn));
      item.remoteListUrl = toTextOrNothing(rs->Field("RemoteListUrl"));
      item.findListCode = toTextOrNothing(rs->Field("FindListCode"));
      item.namedDemoUrl = toTextOrNothing(rs->Field("NamedDemourl"));
      rs->Close();
    }
  } catch (const std::exception&) {
    // A failed connection or query is treated like a missing item and gets the same alert.
    found = false;
  }
  if (!found) host::AlertBack("错误的系统参数！");
  return found;
}

std::string demoPageUrl(ContentCollection& c, const DemoItem& item, std::string& url) {
  // A NamedDemourl of 10 or more characters is used as it stands, while a shorter or empty one
  // falls back to the list page.
  if (text::Len(item.namedDemoUrl) > 9) {
    url = text::Trim(text::Replace(item.namedDemoUrl, "\"", ""));
    // An empty message means success, with url holding the quote-free address.
    return "";
  }
  // Paged items are demonstrated with their list page, not their page pattern.
  auto& tk = c.toolkit();
  const RuleList list(tk.ReplaceTrim(item.findListCode, false));
  // The rule string is put through ReplaceTrim before parsing, and firstArticleUrl's message of
  // the step that failed becomes the return value.
  return wizard::firstArticleUrl(tk, item.remoteListUrl, text::Trim(c.Encoding), list, url);
}

}  // namespace tv::collect
