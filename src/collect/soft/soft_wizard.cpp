// SoftCollection's setup wizard: the step-1 form in add and edit mode, the three saves with
// their step forms and test fetches, and the closing page; the demo branch hands over to
// ShowDemo.
#include "collect/common/admin_query.h"
#include "collect/common/cached_row.h"
#include "collect/common/marker_check.h"
#include "collect/common/rule_string.h"
#include "collect/common/wizard_form.h"
#include "collect/common/wizard_step1.h"
#include "collect/common/wizard_steps.h"
#include "collect/soft/soft_collection.h"
#include "host/messages.h"
#include "platform/db/db.h"
#include "platform/text/strings.h"
#include "toolkit/vbprocess.h"

namespace tv::soft {

using namespace collect::wizard;
using collect::num;

namespace {

// Step 2 posts FindListCode0 to 5, and saveStep2Head pads the list rule with zeroRule(9) after
// them. Changing the box count means changing this number.
constexpr int kListFormFields = 6;   // FindListCode0..5, then nine "0"
// Matches the FindInfoCode boxes SaveStep2 writes (0 to 39). SaveStep3 passes it with 13 padding
// fields.
constexpr int kInfoFormFields = 40;  // FindInfoCode0..39, then thirteen "0"

// A bar-separated list shown one entry a line, HTML-encoded.
std::string linesOf(collect::ContentCollection& c, const std::string& list) {
  std::string out;
  // Entries are joined by CR LF for a text area: "a.exe|b.txt" shows as two lines.
  for (const auto& entry : text::Split(list, "|")) out += (out.empty() ? "" : "\r\n") + c.htmlEncode(entry);
  return out;
}

// Posted lines joined by "|" (CR LF, LF or CR each count as one break), trimmed.
std::string barList(const std::string& posted) {
  // CR LF is replaced first so a Windows break gives one bar, not two: "a\r\nb\nc" becomes
  // "a|b|c".
  return text::Trim(text::Replace(text::Replace(text::Replace(posted, "\r\n", "|"), "\n", "|"), "\r", "|"));
}

// The field markers the test after step 3's save looks for: the pairs that take no
// placeholder tag, by their FindInfoCode positions.
std::vector<collect::MarkerField> softMarkerFields(const std::string& M) {
  // Each entry names a field and its start and end box numbers, which must follow SaveStep2's
  // layout: name 0/1, introduction 2/3, address list 26/27. Pairs such as language (12/13) are
  // left out.
  return {{M + "名称", 0, 1, true},   {M + "简介", 2, 3},      {"更新时间", 8, 9},        {M + "大小", 10, 11},
          {"运行环境", 18, 19},        {"联系方式", 20, 21},     {"程序主页", 22, 23},      {M + "缩略图", 24, 25},
          {"下载地址列表", 26, 27, true}};
}

}  // namespace

// Add mode clears ItemID before the item is read, and when writeStep1Head returns false nothing
// more is written. Each row then takes the stored value or the default given beside it, such as
// MaxAddress 1 and star 3.
void SoftCollection::ShowItemForm(bool editMode) {
  if (!editMode) ItemID = 0;
  const Step1Item item(*this, editMode);
  if (!writeStep1Head(*this, item)) return;
  std::string out = itemHeadRows(*this, item);
  out += yesNoRow("是否下载软件到本地：", "IsDown", item.number("IsDown", 0));
  // The select gets the stored downid, so 0 keeps the prompt selected. Each server's path follows,
  // so the resulting link can be checked before a run.
  out += row("选择下载服务器：", downServerSelect(Variant(item.number("downid", 0))) +
                                   note("* 如果软件下载到本地，建议选择或") + " <a href=\"admin_Servered.asp?action=add&ChannelID=" +
                                   num(ChannelID) + "\">添加下载服务器</a>" +
                                   // What a stored link will be, so a server that does not
                                   // serve the save folder shows before the first run.
                                   "<div class=\"tv-note\">下载到本地时，下载地址 = 服务器路径 + 文件在“保存软件的路径”之下的路径：" +
                                   downServerAddresses() + "</div>");
  out += row("获取最多下载地址数：", textBox("MaxAddress", num(item.number("MaxAddress", 1)), 5) +
                                       note("* 如果文件下载到本地，这里是下载地址序号，0-9。"));
  out += autoClassRows(*this, item.number("AutoClass", 0), item.text("RetuneClass", ""), editMode);
  out += pathFormRow(item.number("PathForm", 1), {"分类目录名称+200508", "分类目录名称"});
  out += row("保存软件的路径：", textBox("SaveFilePath", htmlEncode(item.text("SaveFilePath", "/soft/UploadFile/")), 40) +
                                   note("* 可以使用相对路径或者绝对路径"));
  out += yesNoRow("是否自动更改文件名称：", "AutoRename", item.number("AutoRename", 0));
  out += yesNoRow("是否显示为最新时间：", "IsNowTime", item.number("IsNowTime", 0));
  out += row("初始点击数：", textBox("AllHits", num(item.number("AllHits", 0)), 10));
  out += starRow("软件星级：", item.number("star", 3));
  out += removeCodeRow("简介过滤设置：", item.text("RemoveCode", ""), kind().removeCodeBoxes, editMode);
  out += listUrlRows(*this, item);
  // The archive rows appear only with ZipSwitch on. SaveStep1 saves RemoveFile and strLeachName
  // under the same switch, so otherwise they keep their stored values.
  if (ZipSwitch) {
    out += row("移除压缩包内的文件：", textArea("RemoveFile", linesOf(*this, item.text("RemoveFile", "")), 4, 50) +
                                         note("* 移除压缩内的垃圾文件，多个文件请用回车（Enter ←）分开"));
    out += row("过滤文件名中的字符：", textBox("strLeachName", htmlEncode(item.text("strLeachName", "")), 40));
  }
  out += replaceRow(*this, "简介字符替换操作：", item.text("strReplace", ""));
  out += nextButtons() + tableClose() + formClose();
  write(out);
}

// saveStep1ThenStep2 hands the callback the recordset for the software fields. downpage is set to
// 0 only on a new row, so an edit keeps the separate-download-page choice SaveStep2 reads back as
// the item's paging.
void SoftCollection::SaveStep1() {
  const bool zip = ZipSwitch;
  saveStep1ThenStep2(*this, [&](db::Recordset& rs, bool isNew) {
    rs.SetField("downid", Variant(requestNumber("downid")));
    rs.SetField("MaxAddress", Variant(requestNumber("MaxAddress")));
    rs.SetField("SaveFilePath", Variant(text::Trim(requestValue("SaveFilePath"))));
    rs.SetField("AutoRename", Variant(requestNumber("AutoRename")));
    if (isNew) rs.SetField("downpage", Variant(int32_t{0}));
    // The archive fields are neither shown nor saved while the host's archive switch is off.
    if (zip) {
      // RemoveFile arrives one name a line and is stored bar-separated, the form that linesOf
      // reads back.
      rs.SetField("RemoveFile", Variant(barList(formValue("RemoveFile"))));
      rs.SetField("strLeachName", Variant(text::Trim(requestValue("strLeachName"))));
    }
  });
}

void SoftCollection::SaveStep2() {
  // The list rule saved, the item read and step 3's head written; or the page ends there.
  const std::optional<Step3Item> head = saveStep2Head(*this, kListFormFields, collect::zeroRule(9), "DownPage");
  if (!head) return;
  const Step3Item& item = *head;
  // Six more fields, so a string stored by an older wizard still fills every box.
  const collect::RuleList info(item.infoCode + "$$$" + collect::zeroRule(6));
  const int32_t storedDownpage = item.paging;
  const std::string& demoUrl = item.demoUrl;

  const std::string& M = ModuleName;
  // Each box shows the encoded stored field of its index, so box i and field i stay paired.
  auto area = [&](int i) { return textArea("FindInfoCode" + num(i), htmlEncode(info[static_cast<size_t>(i)])); };
  // Rows get the id InfoCode<i> and start hidden unless visible is true. The blue note is added
  // only when one is given.
  auto hiddenRow = [&](int i, std::string_view label, std::string_view blueNote = "", bool visible = false) {
    return row("InfoCode" + num(i), visible, label, area(i) + (blueNote.empty() ? "" : note(blueNote, "blue")));
  };
  // A group that holds a value is shown open, so an edit shows what the item uses.
  auto holds = [&](int from, int to) { return groupHoldsValues(info, from, to); };
  auto pairRows = [&](int i, const std::string& what, bool open) {
    return hiddenRow(i, "获取" + what + "开始代码：", "", open) + hiddenRow(i + 1, "获取" + what + "结束代码：", "", open);
  };
  const char* kHide = "隐藏设置窗口";
  std::string out = titleRow("项 目 编 辑 -- " + M + "信息设置");
  out += row("获取" + M + "名称开始代码：", area(0));
  out += row("获取" + M + "名称结束代码：", area(1));
  out += row("获取" + M + "简介开始代码：", area(2));
  out += row("获取" + M + "简介结束代码：", area(3));

  // The version pair sits at 38/39, after every other field in the string, though it shows second
  // on the page.
  out += radioGroupRow("软件版本设置：", "selfont38", kHide, "", infoIds(38, 39), holds(38, 39));
  out += pairRows(38, M + "版本", holds(38, 39));

  out += radioGroupRow(M + "分类设置(可选项)：", "selClass", kHide, "* 如果第一步设置了自动归类，请设置此项", infoIds(4, 7), holds(4, 7));
  out += hiddenRow(4, "获取父分类名称开始代码：", "不获取分类请输入“0”", holds(4, 7));
  out += hiddenRow(5, "获取父分类名称结束代码：", "手动设置，请直接输入分类名称", holds(4, 7));
  out += hiddenRow(6, "获取子分类名称开始代码：", "不获取分类请输入“0”", holds(4, 7));
  out += hiddenRow(7, "获取子分类名称结束代码：", "手动设置，请直接输入分类名称", holds(4, 7));

  out += radioGroupRow(M + "更新时间设置：", "seltime", kHide, "* 如果第一步设置显示为最新时间，此设置无效", infoIds(8, 9), holds(8, 9));
  out += hiddenRow(8, "获取更新时间开始代码：", "不设置请输入“0”", holds(8, 9));
  out += hiddenRow(9, "获取更新时间结束代码：", "不设置请输入“0”", holds(8, 9));

  out += radioGroupRow(M + "大小设置：", "selsize", kHide, "* 如果软件是下载到本地，系统可以自动获取" + M + "大小",
                       infoIds(10, 11), holds(10, 11));
  out += pairRows(10, M + "大小", holds(10, 11));
  out += radioGroupRow(M + "语言设置：", "selfont12", kHide, "", infoIds(12, 13), holds(12, 13));
  out += pairRows(12, M + "语言", holds(12, 13));
  out += radioGroupRow(M + "类型设置：", "selfont14", kHide, "", infoIds(14, 15), holds(14, 15));
  out += pairRows(14, M + "类型", holds(14, 15));
  out += radioGroupRow("授权方式设置：", "selfont16", kHide, "", infoIds(16, 17), holds(16, 17));
  out += pairRows(16, "授权方式", holds(16, 17));
  out += radioGroupRow("运行环境设置：", "selfont18", kHide, "", infoIds(18, 19), holds(18, 19));
  out += pairRows(18, "运行环境", holds(18, 19));
  out += radioGroupRow("联系方式设置：", "selfont20", kHide, "", infoIds(20, 21), holds(20, 21));
  out += pairRows(20, "联系方式", holds(20, 21));
  out += radioGroupRow("程序主页设置：", "selfont22", kHide, "", infoIds(22, 23), holds(22, 23));
  out += pairRows(22, "程序主页", holds(22, 23));
  out += radioGroupRow(M + "缩略图设置：", "selimg", kHide, "", infoIds(24, 25), holds(24, 25));
  out += pairRows(24, M + "缩略图", holds(24, 25));

  // By their labels, boxes 26/27 bound the address list on the detail page and 28/29 bound each
  // link within it.
  out += radioGroupRow("设置下载地址连接：", "seldown", kHide, "", infoIds(26, 29), holds(26, 29));
  out += hiddenRow(26, "下载地址列表开始代码：", "", holds(26, 29));
  out += hiddenRow(27, "下载地址列表结束代码：", "", holds(26, 29));
  out += hiddenRow(28, "获取下载连接开始代码：", "", holds(26, 29));
  out += hiddenRow(29, "获取下载连接结束代码：", "", holds(26, 29));

  const auto pageIds = infoIds(30, 33);
  // Boxes 30 to 33 are toggled by the downpage radio rather than a hide group. Any stored paging
  // above 0 checks "1" and shows them open; 0 or below hides them.
  const bool separatePage = storedDownpage > 0;
  out += row("是否新窗口打开下载连接：",
             radios("downpage",
                    {{"0", "不作设置", toggleRows(pageIds, false)}, {"1", "设置下载地址", toggleRows(pageIds, true)}},
                    separatePage ? "1" : "0") +
                 note("* 如果要在新页面打开下载，请设置此项", "red"));
  out += hiddenRow(30, "下载地址列表开始代码：", "新页面", separatePage);
  out += hiddenRow(31, "下载地址列表结束代码：", "新页面", separatePage);
  out += hiddenRow(32, "获取下载连接开始代码：", "新页面", separatePage);
  out += hiddenRow(33, "获取下载连接结束代码：", "新页面", separatePage);

  // 34/35 hold the two content filter texts and 36/37 the match filter's start and end, closing
  // the 40 fields.
  out += radioGroupRow("内容过滤设置：", "selfont34", kHide, "", infoIds(34, 35), holds(34, 35));
  out += hiddenRow(34, "内容过虑字符一：", "", holds(34, 35));
  out += hiddenRow(35, "内容过虑字符二：", "", holds(34, 35));
  out += radioGroupRow("匹配字符设置：", "selfont36", kHide, "", infoIds(36, 37), holds(36, 37));
  out += hiddenRow(36, "匹配字符过滤开始代码：", "", holds(36, 37));
  out += hiddenRow(37, "匹配字符过滤结束代码：", "", holds(36, 37));

  writeStep3Form(*this, out, demoUrl,
                 "<b>说明：</b>“软件名称”、“软件简介”和“下载地址”必需截取；其它的如果不截取，请在开始代码输入“0”或者留空，"
                 "在结束代码输入初始值。截取后的代码将自动清除HTML格式(简介除外)<br><b>相关标签说明：</b>"
                 "软件名称 <font color=\"red\">{@SoftName}</font> 父分类名称 <font color=\"red\">{@ParentName}</font> "
                 "子分类名称 <font color=\"red\">{@ChildName}</font> 软件类型 <font color=\"red\">{@SoftType}</font><br>"
                 "<font color=\"blue\">注意：开始代码必需是网页源代码中唯一的字符</font>");
}

void SoftCollection::SaveStep3() {
  // The 40 posted fields are saved with 13 "0" fields after them and downpage as the paging field.
  // The markers from softMarkerFields are what the test looks for, and the demo branch goes on to
  // ShowDemo.
  saveStep3(*this, kInfoFormFields, 13, "downpage", softMarkerFields(ModuleName), [this] { ShowDemo(); });
}

}  // namespace tv::soft
