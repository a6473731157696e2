// The settings page skeleton of the three kinds: a form posting to "?action=save" with the
// kind's rows, and the save of the one settings row with the numeric check and trimming.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "collect/common/content_kind.h"

namespace tv::db {
class Recordset;
}

namespace tv::collect {

class ContentCollection;

// Writes the settings form: hidden ChannelID, the titled table with rows (each a whole
// table row), then "返回上一页" and "保存设置".
void writeSettingsForm(ContentCollection& c, std::string_view title, const std::vector<std::string>& rows);

// Stores the posted settings into the kind's settings row (id 1): each numeric field through
// the numeric check, each text field with blanks removed; `more` sets any other column.
// Removes the settings cache entry first and reloads the referring page with
// "保存采集基本设置成功!" (the page ends). A missing row alerts and stores nothing.
void saveSettings(ContentCollection& c, const ContentKind& kind, const std::vector<std::string>& numericFields,
                  const std::vector<std::string>& textFields, const std::function<void(db::Recordset&)>& more = {});

}  // namespace tv::collect
