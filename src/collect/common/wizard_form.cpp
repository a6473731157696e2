// The HTML building blocks of the wizard and settings pages.
#include "collect/common/wizard_form.h"

#include "collect/common/admin_list.h"
#include "collect/common/admin_query.h"
#include "collect/common/content_collection.h"

namespace tv::collect::wizard {

namespace {
// Turns a string_view into a std::string so it can be joined with + to the literal pieces.
std::string str(std::string_view s) { return std::string(s); }
}  // namespace

// Ids are spliced into the script as they are. Example: ids {"a","b"} and show false give
// "document.getElementById('a').style.display='none';document.getElementById('b').style.display='none';".
// With show true, display becomes "", which restores the element's default display.
std::string toggleRows(const std::vector<std::string>& ids, bool show) {
  std::string js;
  for (const auto& id : ids)
    js += "document.getElementById('" + id + "').style.display='" + (show ? "" : "none") + "';";
  return js;
}

std::string tableOpen() {
  return "<table width=\"98%\" border=\"0\" align=\"center\" cellpadding=\"3\" cellspacing=\"1\" class=\"TableBorder\">";
}

std::string tableClose() { return "</table>"; }

// The onSubmit attribute is left out entirely when no script is given.
std::string formOpen(std::string_view action, std::string_view onsubmit) {
  std::string out = "<form name=\"myform\" id=\"myform\" method=\"post\" action=\"" + str(action) + "\"";
  if (!onsubmit.empty()) out += " onSubmit=\"" + str(onsubmit) + "\"";
  return out + ">";
}

std::string formClose() { return "</form>"; }

std::string titleRow(std::string_view title) { return "<tr><th colspan=\"2\">" + str(title) + "</th></tr>"; }

std::string row(std::string_view label, std::string_view control) {
  return "<tr><td width=\"22%\" align=\"right\" class=\"TableRow2\">" + str(label) + "</td><td class=\"TableRow1\">" +
         str(control) + "</td></tr>";
}

// A row with visible false starts hidden with display:none; the script from toggleRows with the
// same id shows it again.
std::string row(std::string_view id, bool visible, std::string_view label, std::string_view control) {
  return "<tr id=\"" + str(id) + "\"" + (visible ? "" : " style=\"display:none\"") +
         "><td width=\"22%\" align=\"right\" class=\"TableRow2\">" + str(label) + "</td><td class=\"TableRow1\">" +
         str(control) + "</td></tr>";
}

std::string wideRow(std::string_view content, std::string_view cls) {
  return "<tr><td colspan=\"2\" class=\"" + str(cls) + "\">" + str(content) + "</td></tr>";
}

// The value goes into the attribute unchanged, so callers pass it already encoded.
std::string hidden(std::string_view name, std::string_view encValue) {
  return "<input type=\"hidden\" name=\"" + str(name) + "\" value=\"" + str(encValue) + "\">";
}

// The id repeats the name so scripts can find the box with getElementById; extra attributes follow
// after one space.
std::string textBox(std::string_view name, std::string_view encValue, int size, std::string_view extra) {
  return "<input type=\"text\" name=\"" + str(name) + "\" id=\"" + str(name) + "\" size=\"" + num(size) +
         "\" value=\"" + str(encValue) + "\"" + (extra.empty() ? "" : " " + str(extra)) + ">";
}

std::string textArea(std::string_view name, std::string_view encValue, int rows, int cols) {
  return "<textarea name=\"" + str(name) + "\" id=\"" + str(name) + "\" rows=\"" + num(rows) + "\" cols=\"" + num(cols) +
         "\">" + str(encValue) + "</textarea>";
}

// Exactly one choice is checked only when its value equals checkedValue; if none matches, no radio
// is checked. Values, labels and scripts go into the markup unchanged.
std::string radios(std::string_view name, const std::vector<Choice>& choices, std::string_view checkedValue) {
  std::string out;
  for (const auto& ch : choices) {
    out += "<input type=\"radio\" name=\"" + str(name) + "\" value=\"" + ch.value + "\"";
    if (ch.value == checkedValue) out += " checked";
    if (ch.disabled) out += " disabled";
    if (!ch.onclick.empty()) out += " onClick=\"" + ch.onclick + "\"";
    out += "> " + ch.label + " ";
  }
  return out;
}

// With no colour the text follows a single space; with one, the text is wrapped in a font tag.
std::string note(std::string_view text, std::string_view colour) {
  if (colour.empty()) return " " + str(text);
  return " <font color=\"" + str(colour) + "\">" + str(text) + "</font>";
}

// change is always "yes"; the ids are written as numbers, so they need no encoding.
std::string wizardHidden(std::string_view nextAction, int32_t channelId, int32_t itemId) {
  return hidden("action", nextAction) + hidden("ChannelID", num(channelId)) + hidden("ItemID", num(itemId)) +
         hidden("change", "yes");
}

// Inclusive on both ends: infoIds(3,5) gives InfoCode3, InfoCode4 and InfoCode5; from greater than
// to gives an empty list.
std::vector<std::string> infoIds(int from, int to) {
  std::vector<std::string> ids;
  for (int i = from; i <= to; ++i) ids.push_back("InfoCode" + num(i));
  return ids;
}

// Choice 0 runs the script that hides every id and choice 1 the script that shows them, so the
// radio and the rows' display must start in agreement with open.
std::string radioGroupRow(std::string_view label, std::string_view radio, std::string_view hideLabel,
                          std::string_view redNote, const std::vector<std::string>& ids, bool open) {
  return row(label, radios(radio, {{"0", str(hideLabel), toggleRows(ids, false)},
                                   {"1", "打开设置窗口", toggleRows(ids, true)}},
                           open ? "1" : "0") +
                        (redNote.empty() ? "" : note(redNote, "red")));
}

// Checks fields from through to, both included, and stops at the first one that is set.
bool groupHoldsValues(const RuleList& info, int from, int to) {
  for (int i = from; i <= to; ++i)
    if (info.isSet(static_cast<size_t>(i))) return true;
  return false;
}

std::string nextButtons() {
  return wideRow("<div align=\"center\"><input type=\"button\" name=\"B12\" value=\"返回上一页\" onclick=\"history.back(-1)\"> "
                 "<input type=\"submit\" name=\"B22\" value=\" 下一步 \"> "
                 "<input type=\"checkbox\" name=\"ShowCode\" value=\"1\"> 显示源码</div>",
                 "TableRow2");
}

// Only the two numbers are spliced into the links, so the scripts cannot be broken by their
// values.
std::string closingButtons(int32_t channelId, int32_t itemId) {
  return wideRow("<div align=\"center\"><input type=\"button\" name=\"B12\" value=\"返回上一页\" onclick=\"history.back(-1)\"> "
                 "<input type=\"button\" name=\"B22\" value=\"全部设置完成\" onclick=\"location.href='?ChannelID=" +
                     num(channelId) + "'\"> "
                     "<input type=\"button\" name=\"B32\" value=\"开始采集\" onclick=\"location.href='?action=begin&ChannelID=" +
                     num(channelId) + "&ItemID=" + num(itemId) + "'\"></div>",
                 "TableRow2");
}

// Choice "1" is checked, so the source cell with id soucodeid starts shown; choice 0 hides that
// cell. The address appears three times: as link, as text and after view-source:.
std::string sourceBlock(std::string_view encSource, std::string_view encUrl) {
  std::string out = "<tr><th colspan=\"2\">项 目 编 辑 -- 采集目标网站源代码 " +
                    radios("soucode",
                           {{"0", "关闭源代码窗口", toggleRows({"soucodeid"}, false)},
                            {"1", "查看源代码", toggleRows({"soucodeid"}, true)}},
                           "1") +
                    "</th></tr>";
  out += "<tr><td colspan=\"2\" class=\"TableRow1\" id=\"soucodeid\">"
         "<textarea name=\"content\" id=\"content\" rows=\"20\" wrap=\"off\" style=\"width:100%\">" +
         str(encSource) +
         "</textarea><br><a href=\"javascript:admin_Size(-20,'content')\"><img src=\"images/minus.gif\" "
         "border=\"0\"></a> <a href=\"javascript:admin_Size(20,'content')\"><img src=\"images/plus.gif\" "
         "border=\"0\"></a></td></tr>";
  out += "<tr><td colspan=\"2\" class=\"TableRow2\">采集的目标地址 → <a href=\"" + str(encUrl) +
         "\" target=\"_blank\"><font color=\"red\">" + str(encUrl) +
         "</font></a> <a href=\"view-source:" + str(encUrl) +
         "\" target=\"_blank\"><font color=\"blue\">点击查看目标源代码</font></a></td></tr>";
  return out;
}

// The step menu needs a stored item, so it is skipped when itemId is 0 or less.
void writeClosingPage(ContentCollection& c, int32_t itemId) {
  c.write(tableOpen() + titleRow("采集项目第三步"));
  if (itemId > 0) writeStepMenu(c, itemId);
  c.write(wideRow("<ul><li>恭喜您！采集项目设置全部完成。</li><li>如果要查看项目设置是否正确，请点击<a href='?action=demo&ChannelID=" +
                  num(c.ChannelID) + "&ItemID=" + num(itemId) + "' class=showmenu>项目演示</a> </li></ul>"));
  c.write(closingButtons(c.ChannelID, itemId));
  c.write(tableClose());
}

}  // namespace tv::collect::wizard
