// HTML building blocks of the setup wizard and settings pages: the table and form frame,
// labelled rows (optionally hidden until a radio opens them), the controls, the button rows,
// the remote source block and the closing page. Every value argument named `enc...` must
// already be HTML-encoded; labels and notes are the system's own texts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "collect/common/rule_string.h"

namespace tv::collect {
class ContentCollection;
}

namespace tv::collect::wizard {

// One radio button of a group.
struct Choice {
  std::string value;
  std::string label;
  std::string onclick;  // script run when chosen ("" for none)
  bool disabled = false;
};

// Script text that shows (or hides) the elements with the given ids.
std::string toggleRows(const std::vector<std::string>& ids, bool show);

// <table class="TableBorder"> centred, and its end.
std::string tableOpen();
std::string tableClose();
// The form `myform` posting to action, with an optional onsubmit script.
std::string formOpen(std::string_view action, std::string_view onsubmit = "");
std::string formClose();
// A title row spanning both columns.
std::string titleRow(std::string_view title);
// A labelled row; with an id, a row that scripts can show or hide.
std::string row(std::string_view label, std::string_view control);
std::string row(std::string_view id, bool visible, std::string_view label, std::string_view control);
// A row of one cell spanning both columns.
std::string wideRow(std::string_view content, std::string_view cls = "TableRow1");

// Controls.
std::string hidden(std::string_view name, std::string_view encValue);
std::string textBox(std::string_view name, std::string_view encValue, int size, std::string_view extra = "");
std::string textArea(std::string_view name, std::string_view encValue, int rows = 5, int cols = 80);
std::string radios(std::string_view name, const std::vector<Choice>& choices, std::string_view checkedValue);
// A note after a control, in the given colour ("" for the page's colour).
std::string note(std::string_view text, std::string_view colour = "");

// The hidden fields every wizard form posts: action, ChannelID, ItemID and change = "yes".
std::string wizardHidden(std::string_view nextAction, int32_t channelId, int32_t itemId);
// The ids of the step-3 rows InfoCode<from> .. InfoCode<to>.
std::vector<std::string> infoIds(int from, int to);
// A group of step-3 rows opened by a radio: 0 (hideLabel) hides them, 1 ("打开设置窗口")
// shows them; `open` checks 1, else 0 is checked; a red note after the radios when not empty.
std::string radioGroupRow(std::string_view label, std::string_view radio, std::string_view hideLabel,
                          std::string_view redNote, const std::vector<std::string>& ids, bool open = false);
// True when a field from..to (inclusive) of an item's rule string holds a value: such a
// group is shown open when the item is edited again.
bool groupHoldsValues(const RuleList& info, int from, int to);

// The buttons of steps 1 to 3: back, " 下一步 " and the "显示源码" box.
std::string nextButtons();
// The buttons of the closing page and the demo: back, "全部设置完成" (the channel's item
// list) and "开始采集" (a run of the item).
std::string closingButtons(int32_t channelId, int32_t itemId);

// The remote source of a page with its address, as steps 2 and 3 show it.
std::string sourceBlock(std::string_view encSource, std::string_view encUrl);

// The page that ends the wizard: title, step menu (when itemId > 0), the two lines with the
// demo link, and the closing buttons.
void writeClosingPage(ContentCollection& c, int32_t itemId);

}  // namespace tv::collect::wizard
