// Step 1 of the setup wizard: the shared rows, checks and save.
#include "collect/common/wizard_step1.h"

#include "collect/common/admin_query.h"
#include "collect/common/cached_row.h"
#include "collect/common/category.h"
#include "collect/common/content_collection.h"
#include "collect/common/rule_string.h"
#include "collect/common/wizard_form.h"
#include "host/messages.h"
#include "platform/automation/convert.h"
#include "platform/db/db.h"
#include "platform/text/strings.h"
#include "toolkit/vbprocess.h"

namespace tv::collect::wizard {

namespace {

// Turns a string_view into a std::string so it can be joined with + to the literal pieces.
std::string str(std::string_view s) { return std::string(s); }

// Value and label are written unchanged; callers encode any stored text.
std::string option(std::string_view value, std::string_view label, bool selected) {
  return "<option value=\"" + str(value) + "\"" + (selected ? " selected" : "") + ">" + str(label) + "</option>";
}

// The list box of a replacement list: the stored entries longer than minLength characters.
std::string listBox(ContentCollection& c, std::string_view name, const std::string& list, long minLength,
                    std::string_view onDblClick) {
  std::string out = "<select name=\"" + str(name) + "\" id=\"" + str(name) +
                    "\" size=\"2\" style=\"width:400px\" ondblclick=\"" + str(onDblClick) + "\">";
  // Entries of minLength characters or fewer are skipped, which also drops the empty pieces around
  // separators; with minLength 3, "ab" is left out. Each kept entry is HTML-encoded once and used
  // as both value and text.
  for (const auto& entry : text::Split(list, kRuleSeparator)) {
    if (text::Len(entry) <= minLength) continue;
    const std::string enc = c.htmlEncode(entry);
    out += "<option value=\"" + enc + "\">" + enc + "</option>";
  }
  return out + "</select>";
}

std::string button(std::string_view name, std::string_view label, std::string_view onclick) {
  return "<input type=\"button\" name=\"" + str(name) + "\" value=\"" + str(label) + "\" onclick=\"" + str(onclick) +
         "\">";
}

// Reads a request value with surrounding spaces trimmed, so a value of blanks counts as empty in
// the checks below.
std::string trimmed(ContentCollection& c, std::string_view key) { return text::Trim(c.requestValue(key)); }

}  // namespace

// In add mode no row is read, so every accessor returns its fallback.
Step1Item::Step1Item(ContentCollection& c, bool editMode) : editMode_(editMode) {
  if (!editMode) return;
  auto rs = openRecordset(c, "SELECT * FROM " + c.kind().itemTable + " WHERE ChannelID=" + num(c.ChannelID) +
                                 " And ItemID=" + num(c.ItemID));
  // When no row matches, the recordset is closed at once and rs_ stays empty, so only a found row
  // is ever held.
  if (rs->Eof()) {
    rs->Close();
    return;
  }
  rs_ = rs;
}

// Closes the held row's recordset; nothing else closes it.
Step1Item::~Step1Item() {
  if (rs_) rs_->Close();
}

// The fallback is used only when no row is held; a held row's empty or null column goes through
// toTextOrNothing instead.
std::string Step1Item::text(std::string_view column, std::string fallback) const {
  return rs_ ? toTextOrNothing(rs_->Field(column)) : fallback;
}

int32_t Step1Item::number(std::string_view column, int32_t fallback) const {
  return rs_ ? toLongOr0(rs_->Field(column)) : fallback;
}

// Returns false after the alert when the item was not found; the caller is expected to stop
// writing the page then.
bool writeStep1Head(ContentCollection& c, const Step1Item& item) {
  if (!item.found()) {
    host::AlertBack("错误的系统参数!");
    return false;
  }
  const bool editMode = item.editMode();
  c.write("<script language=\"javascript\" src=\"include/Tolvamer.js\"></script>");
  // The form posts back to this script with action step2 and the current channel and item, and
  // runs CheckForm before it submits.
  c.write(formOpen(c.ScriptFileName, "return CheckForm();") + wizardHidden("step2", c.ChannelID, c.ItemID) + tableOpen() +
          titleRow(editMode ? "编辑采集项目 第一步" : "添加新的采集项目"));
  // The step menu is shown only while editing an item that already has a number.
  if (editMode && c.ItemID > 0) c.ShowStepMenu(c.ItemID);
  return true;
}

std::string itemHeadRows(ContentCollection& c, const Step1Item& item) {
  std::string out;
  out += row("项目名称：", textBox("ItemName", c.htmlEncode(item.text("ItemName", "")), 30));
  out += row("目标站点URL：", textBox("SiteUrl", c.htmlEncode(item.text("SiteUrl", "http://")), 30));
  // In add mode the item's class is not passed on; -1 goes in its place.
  out += classRow(c, item.number("ClassID", 0), item.editMode());
  out += specialRow(c, item.number("SpecialID", 0));
  out += stopItemRow(item.number("StopItem", 0));
  out += encodingRow(c.htmlEncode(item.text("Encoding", "GB2312")));
  return out;
}

std::string listUrlRows(ContentCollection& c, const Step1Item& item) {
  return row("远程列表URL：", textBox("RemoteListUrl", c.htmlEncode(item.text("RemoteListUrl", "")), 70)) +
         paginationRows(c, item.number("IsPagination", 0), item.text("PaginalList", ""), item.number("startid", 1),
                        item.number("lastid", 2), item.editMode());
}

std::string classRow(ContentCollection& c, int32_t classId, bool editMode) {
  // classSelectOptions receives -1 in add mode and the stored class when editing.
  const std::string options = classSelectOptions(c.toolkit().LoadSelectClass(Variant(c.ChannelID)), editMode ? classId : -1);
  return row("所属分类：", "<select name=\"ClassID\" id=\"ClassID\">" + options + "</select>");
}

std::string specialRow(ContentCollection& c, int32_t specialId) {
  // The first option, value 0, is selected when no special is stored.
  std::string out = "<select name=\"SpecialID\" id=\"SpecialID\">" + option("0", "不指定专题", specialId == 0);
  auto rs = c.toolkit().Execute("SELECT SpecialID,SpecialName FROM QX_Special Where ChannelID = " + num(c.ChannelID) +
                                " ORDER BY orders");
  if (rs) {
    while (!rs->Eof()) {
      const int32_t id = toLongOr0(rs->Field("SpecialID"));
      // The id != 0 test keeps a listed special with id 0 from being selected alongside the
      // default option.
      out += option(num(id), c.htmlEncode(toTextOrNothing(rs->Field("SpecialName"))), id == specialId && id != 0);
      rs->MoveNext();
    }
    rs->Close();
  }
  return row("所属专题：", out + "</select>");
}

std::string stopItemRow(int32_t stopItem) {
  // Any positive stored value checks choice 1; zero or a negative value checks choice 0.
  return row("关闭采集项目：", radios("StopItem", {{"0", "打开", ""}, {"1", "关闭", ""}}, stopItem > 0 ? "1" : "0"));
}

// Picking a non-empty encoding copies it into the Encoding box; the first option, with an empty
// value, leaves the box as it is.
std::string encodingRow(std::string_view encEncoding) {
  return row("目标文档编码：",
             textBox("Encoding", encEncoding, 15) +
                 " <select name=\"selEncoding\" id=\"selEncoding\" "
                 "onchange=\"if(this.value!=''){document.myform.Encoding.value=this.value;}\">"
                 "<option value=\"\">请选择编码</option><option value=\"GB2312\">GB2312</option>"
                 "<option value=\"UTF-8\">UTF-8</option><option value=\"BIG5\">BIG5</option></select>");
}

std::string yesNoRow(std::string_view label, std::string_view name, int32_t value, std::string_view onNo,
                     std::string_view onYes) {
  // Any positive value checks choice 1, and each choice runs its own script when clicked.
  return row(label, radios(name, {{"0", "否", str(onNo)}, {"1", "是", str(onYes)}}, value > 0 ? "1" : "0"));
}

std::string autoClassRows(ContentCollection& c, int32_t autoClass, const std::string& retuneClass, bool editMode) {
  std::string out = yesNoRow("是否自动归类：", "AutoClass", autoClass, toggleRows({"RetuneClassID"}, false),
                             toggleRows({"RetuneClassID"}, true));
  // The replacement row starts open only when editing an item with auto-class on. Entries of three
  // or fewer characters are left out of the list, and the posted ClassList is what saveStep1
  // stores as RetuneClass.
  out += row("RetuneClassID", editMode && autoClass > 0, "分类替换操作：",
             listBox(c, "RetuneClass", retuneClass, 3, "ModifyClass()") + "<br>" +
                 button("addclass", "添加替换分类", "AddClass()") + " " +
                 button("modifyclass", "修改当前分类", "ModifyClass()") + " " +
                 button("delclass", "删除当前分类", "DelClass()") + hidden("ClassList", ""));
  return out;
}

// Options are numbered in order from 0, and the kind's extra forms continue after the eight fixed
// ones, so one extra form gets value 8.
std::string pathFormRow(int32_t pathForm, const std::vector<std::string>& moreForms) {
  static const char* const kForms[] = {"不使用日期目录", "2005-8", "2005_8", "20058", "2005", "2005/8", "2005/8/8", "200588"};
  std::string out = "<select name=\"PathForm\" id=\"PathForm\">";
  int32_t n = 0;
  for (const char* label : kForms) {
    out += option(num(n), label, n == pathForm);
    ++n;
  }
  for (const auto& label : moreForms) {
    out += option(num(n), label, n == pathForm);
    ++n;
  }
  return row("日期路径格式：", out + "</select>");
}

std::string starRow(std::string_view label, int32_t star) {
  std::string out = "<select name=\"star\" id=\"star\">";
  static const char* const kStars[] = {"自动星级", "★", "★★", "★★★", "★★★★", "★★★★★"};
  // Lists from five stars down to 0 ("自动星级"); s stays within the six entries of kStars.
  for (int32_t s = 5; s >= 0; --s) out += option(num(s), kStars[s], s == star);
  return row(label, out + "</select>");
}

std::string removeCodeRow(std::string_view label, const std::string& removeCode, int boxes, bool editMode) {
  static const char* const kLabels[] = {"SCRIPT", "IFARME", "OBJECT", "APPLET", "DIV", "FONT", "SPAN", "A",
                                        "IMG",    "FORM",   "HTML",   "TABLE",  "TR",  "TD",   "TH"};
  const RuleList flags(removeCode, kFlagSeparator);
  std::string out;
  // Never more than 15 boxes, the count of labels. In add mode the first two boxes are ticked, and
  // a line break follows the seventh.
  for (int i = 0; i < boxes && i < 15; ++i) {
    // When editing, box i is ticked only when flag i of the stored string is exactly "1".
    const bool ticked = editMode ? flags[static_cast<size_t>(i)] == "1" : i < 2;
    out += "<input type=\"checkbox\" name=\"RemoveCode" + num(i) + "\" value=\"1\"" + (ticked ? " checked" : "") + "> " +
           kLabels[i] + " ";
    if (i == 6) out += "<br>";
  }
  return row(label, out);
}

std::string paginationRows(ContentCollection& c, int32_t isPagination, const std::string& paginalList, int32_t startid,
                           int32_t lastid, bool editMode) {
  const std::vector<std::string> ids{"Pageinate1", "Pageinate2"};
  // Both pagination rows start open only when editing an item that has pagination on.
  const bool visible = editMode && isPagination > 0;
  std::string out = yesNoRow("是否列表分页采集：", "IsPagination", isPagination, toggleRows(ids, false), toggleRows(ids, true));
  out += row("Pageinate1", visible, "远程列表分页URL：",
             textBox("PaginalList", c.htmlEncode(paginalList), 70) +
                 "      * 分页代码 <font color=\"red\">{$pageid}</font>");
  out += row("Pageinate2", visible, "远程列表起始页：",
             "开始页：" + textBox("startid", num(startid), 6) + " 结束页：" + textBox("lastid", num(lastid), 6) +
                 note("* 例如：1 - 9 或者 9 - 1"));
  return out;
}

std::string replaceRow(ContentCollection& c, std::string_view label, const std::string& strReplace) {
  return row(label, listBox(c, "strReplace", strReplace, 1, "ModifyReplace()") + "<br>" +
                        button("addreplace", "添加替换字符", "AddReplace()") + " " +
                        button("modifyreplace", "修改当前字符", "ModifyReplace()") + " " +
                        button("delreplace", "删除当前字符", "DelReplace()") + hidden("ReplaceList", ""));
}

std::string step1Failure(ContentCollection& c) {
  auto& tk = c.toolkit();
  if (trimmed(c, "ItemName").empty()) return "请填写项目名称！";
  const std::string site = trimmed(c, "SiteUrl");
  if (site.empty()) return "请填写目标站点URL！";
  if (text::Left(text::LCase(site), 4) != "http") return "目标站点URL输入错误，请在URL前面加上“http://”！";
  if (text::Len(trimmed(c, "Encoding")) < 3) return "请选择目标站点的文件编码！";
  // Fails when ChkNumeric returns 0 for both AutoClass and ClassID.
  if (tk.ChkNumeric(Variant(c.requestValue("AutoClass"))) == 0 && tk.ChkNumeric(Variant(c.requestValue("ClassID"))) == 0)
    return "该一级分类已经有下属分类，不能采集；请重新选择分类！";
  if (trimmed(c, "RemoteListUrl").empty()) return "请填写远程列表URL！";
  if (tk.ChkNumeric(Variant(c.requestValue("IsPagination"))) > 0 && trimmed(c, "PaginalList").empty())
    return "请填写远程分页列表URL！";
  return "";
}

// Example: three boxes posted 1, 0 and 1 give "1|0|1|" plus the fixed tail, that is
// "1|0|1|0|0|0|0|0|0|0|0|0".
std::string postedRemoveCode(ContentCollection& c, int boxes) {
  std::string out;
  for (int i = 0; i < boxes; ++i) out += num(c.requestNumber("RemoveCode" + num(i))) + "|";
  return out + "0|0|0|0|0|0|0|0|0";
}

int32_t saveStep1(ContentCollection& c, const ContentKind& kind,
                  const std::function<void(db::Recordset& rs, bool isNew)>& more) {
  auto& tk = c.toolkit();
  // The item's cache entry is dropped first, so later reads load the row saved here.
  tk.DelCahe(Variant(kind.itemCachePrefix + num(c.ItemID)));
  const std::string removeCode = postedRemoveCode(c, kind.removeCodeBoxes);
  const bool isNew = c.ItemID == 0;
  // A new item selects by ItemID is null to get an updatable recordset to add to.
  const std::string sql = isNew ? "SELECT * FROM " + kind.itemTable + " WHERE (ItemID is null)"
                                : "SELECT * FROM " + kind.itemTable + " WHERE ItemID=" + num(c.ItemID);
  auto rs = openRecordset(c, sql, db::adLockOptimistic);
  // Editing an item that no longer exists alerts and returns 0 without writing anything.
  if (!isNew && rs->Eof()) {
    host::AlertBack("错误的系统参数！");
    return 0;
  }
  auto number = [&](std::string_view key) { return Variant(c.requestNumber(key)); };
  auto textOf = [&](std::string_view key) { return Variant(trimmed(c, key)); };
  int32_t stored = 0;
  try {
    if (isNew) rs->AddNew();
    rs->SetField("ItemName", textOf("ItemName"));
    rs->SetField("SiteUrl", textOf("SiteUrl"));
    rs->SetField("ChannelID", Variant(c.ChannelID));
    rs->SetField("ClassID", number("ClassID"));
    rs->SetField("SpecialID", number("SpecialID"));
    rs->SetField("StopItem", number("StopItem"));
    rs->SetField("Encoding", textOf("Encoding"));
    rs->SetField("IsDown", number("IsDown"));
    rs->SetField("AutoClass", number("AutoClass"));
    rs->SetField("PathForm", number("PathForm"));
    rs->SetField("IsNowTime", number("IsNowTime"));
    rs->SetField("AllHits", number("AllHits"));
    rs->SetField("star", number("star"));
    rs->SetField("RemoveCode", Variant(removeCode));
    rs->SetField("RemoteListUrl", textOf("RemoteListUrl"));
    rs->SetField("PaginalList", textOf("PaginalList"));
    rs->SetField("IsPagination", number("IsPagination"));
    rs->SetField("startid", number("startid"));
    rs->SetField("lastid", number("lastid"));
    // Only a new item gets these starting values; an edit keeps the stored rules, time and demo
    // address.
    if (isNew) {
      rs->SetField("lastime", Variant(now()));
      rs->SetField("FindListCode", Variant(zeroRule(kind.newListRulePositions)));
      rs->SetField("FindInfoCode", Variant(zeroRule(kind.newInfoRulePositions)));
      rs->SetField("NamedDemourl", Variant(""));
    }
    // The kind's own columns are set after the shared ones and before RetuneClass and strReplace;
    // the callback is told whether the row is new.
    if (more) more(*rs, isNew);
    rs->SetField("RetuneClass", textOf("ClassList"));
    rs->SetField("strReplace", textOf("ReplaceList"));
    rs->Update();
    // Reading ItemID after Update gives a new item its number; stored stays 0 when the save fails.
    stored = toLongOr0(rs->Field("ItemID"));
  } catch (const db::DbError&) {
    failQuery(c, sql);
  }
  rs->Close();
  return stored;
}

}  // namespace tv::collect::wizard
