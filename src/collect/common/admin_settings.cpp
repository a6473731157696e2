// The settings page skeleton: the form frame and the save of the settings row.
#include "collect/common/admin_settings.h"

#include "collect/common/admin_query.h"
#include "collect/common/content_collection.h"
#include "collect/common/wizard_form.h"
#include "host/messages.h"
#include "platform/db/db.h"
#include "platform/text/strings.h"
#include "toolkit/vbprocess.h"

namespace tv::collect {

void writeSettingsForm(ContentCollection& c, std::string_view title, const std::vector<std::string>& rows) {
  using namespace wizard;
  // The form posts back to the same page with action "save" and carries the channel as a hidden
  // field.
  std::string out = formOpen("?action=save") + hidden("ChannelID", std::to_string(c.ChannelID)) + tableOpen() +
                    titleRow(title);
  for (const auto& r : rows) out += r;
  // The closing row puts the back button beside the submit button; the back button goes back
  // through the browser history without posting.
  out += wideRow("<div align=\"center\"><input type=\"button\" name=\"B12\" value=\"返回上一页\" "
                 "onclick=\"history.back(-1)\"> <input type=\"submit\" name=\"B22\" value=\"保存设置\"></div>",
                 "TableRow2");
  out += tableClose() + formClose();
  c.write(out);
}

void saveSettings(ContentCollection& c, const ContentKind& kind, const std::vector<std::string>& numericFields,
                  const std::vector<std::string>& textFields, const std::function<void(db::Recordset&)>& more) {
  // The cached settings are dropped before the write, so a later load does not keep returning the
  // old cached copy.
  c.toolkit().DelCahe(Variant(kind.configCacheName));
  const std::string sql = "SELECT * FROM " + kind.configTable + " WHERE id=1";
  auto rs = openRecordset(c, sql, db::adLockOptimistic);
  if (rs->Eof()) {
    // The row comes with the installation; without it there is nothing to change.
    host::AlertBack("错误的系统参数！");
    return;
  }
  try {
    // Numeric fields go through requestNumber, so anything but a non-negative 32-bit number is
    // stored as 0; for example "-5" or "abc" both store 0.
    for (const auto& f : numericFields) rs->SetField(f, Variant(c.requestNumber(f)));
    for (const auto& f : textFields) rs->SetField(f, Variant(text::Trim(c.requestValue(f))));
    if (more) more(*rs);
    // Every field is set before a single Update. A database error in any of them shows the error
    // page and ends it, so no success alert follows.
    rs->Update();
  } catch (const db::DbError&) {
    failQuery(c, sql);
  }
  rs->Close();
  host::AlertRedirect("保存采集基本设置成功!", "?ChannelID=" + std::to_string(c.ChannelID));
}

}  // namespace tv::collect
