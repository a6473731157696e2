// FlashCollection's setup wizard: the step-1 form in add and edit mode, the three saves with
// their step forms and test fetches, and the closing page; the demo branch hands over to
// ShowDemo.
#include "collect/common/admin_list.h"
#include "collect/common/admin_query.h"
#include "collect/common/cached_row.h"
#include "collect/common/marker_check.h"
#include "collect/common/rule_string.h"
#include "collect/common/wizard_form.h"
#include "collect/common/wizard_step1.h"
#include "collect/common/wizard_steps.h"
#include "collect/flash/flash_collection.h"
#include "collect/flash/show_mode.h"
#include "host/messages.h"
#include "platform/db/db.h"
#include "platform/text/strings.h"
#include "toolkit/vbprocess.h"

namespace tv::flash {

using namespace collect::wizard;
using collect::num;
using collect::toLongOr0;
using collect::toTextOrNothing;

namespace {

// The field markers the test after step 3's save looks for, by their FindInfoCode positions.
std::vector<collect::MarkerField> mediaMarkerFields(const std::string& M) {
  // Each entry gives a label and the positions of its start and end markers in FindInfoCode. Only
  // the name entry carries the extra true flag. The download list uses positions 21 and 22,
  // skipping 20, which holds the base path of relative links.
  return {{M + "名称", 0, 1, true}, {M + "简介", 2, 3},       {"父分类名称", 4, 5}, {"子分类名称", 6, 7},
          {"更新时间", 8, 9},      {M + "大小", 10, 11},      {M + "来源", 12, 13}, {M + "作者", 14, 15},
          {"其它描述", 16, 17},    {"缩略图", 18, 19},        {"下载地址列表", 21, 22}};
}

// The list rule rows FindListCode0..9 of step 2.
std::string mediaListRows(FlashCollection& c, const collect::RuleList& list) {
  // Builds step 2's rows from the stored list rule: text areas for positions 0 to 9, where
  // positions 4 and 8 act as switches.
  auto& tk = c.toolkit();
  auto area = [&](size_t i) { return textArea("FindListCode" + num(static_cast<int64_t>(i)), c.htmlEncode(list[i])); };
  // Positions 4 and 8 are read through ChkNumeric. A value above zero opens the thumbnail marker
  // rows 5 and 6, or shows the box holding position 9.
  const bool thumbnails = tk.ChkNumeric(Variant(list[4])) > 0;
  const bool relocate = tk.ChkNumeric(Variant(list[8])) > 0;
  const std::vector<std::string> thumbRows{"ListCode5", "ListCode6"};
  std::string out = titleRow("项 目 编 辑 -- 列表连接设置");
  out += row("获取列表开始代码：", area(0));
  out += row("获取列表结束代码：", area(1));
  out += row("获取连接开始代码：", area(2));
  out += row("获取连接结束代码：", area(3));
  out += row("分类列表处截取缩略图：", radios("FindListCode4",
                                         {{"0", "没有图片截取", toggleRows(thumbRows, false)},
                                          {"1", "截取缩略图", toggleRows(thumbRows, true)}},
                                         thumbnails ? "1" : "0"));
  out += row("ListCode5", thumbnails, "截取缩略图开始代码：", area(5) + note("不设置请输入“0”", "blue"));
  out += row("ListCode6", thumbnails, "截取缩略图结束代码：", area(6) + note("不设置请输入“0”", "blue"));
  out += row("限制要采集的图片名称：", textBox("FindListCode7", c.htmlEncode(list[7]), 60));
  out += row("特殊设置：", radios("FindListCode8",
                                {{"0", "不作处理", toggleRows({"especial"}, false)}, {"1", "重新定位", "", true}},
                                relocate ? "1" : "0") +
                             "<div id=\"especial\"" + (relocate ? "" : " style=\"display:none\"") + ">" +
                             textBox("FindListCode9", c.htmlEncode(list[9]), 60) + "</div>");
  return out;
}

// Field 20, the base path of relative download links: shown without quotes.
std::string basePathShown(FlashCollection& c, const std::string& stored) {
  return c.htmlEncode(text::Trim(text::Replace(text::Replace(stored, "'", ""), "\"", "")));
}

}  // namespace

// In add mode ItemID is zeroed before Step1Item reads, so the form starts from the defaults given
// below: showmode 1, PathForm 1, SaveFilePath "UploadFile/" and star 3. When writeStep1Head
// returns false, the page ends after the head.
void FlashCollection::ShowItemForm(bool editMode) {
  if (!editMode) ItemID = 0;
  const Step1Item item(*this, editMode);
  if (!writeStep1Head(*this, item)) return;
  std::string out = itemHeadRows(*this, item);
  out += yesNoRow("是否下载文件到本地：", "IsDown", item.number("IsDown", 0));
  out += row("采集的文件类型：", showFlashMode(item.number("showmode", 1)) + note("* 用于页面直接播放的类型", "red"));
  out += autoClassRows(*this, item.number("AutoClass", 0), item.text("RetuneClass", ""), editMode);
  out += pathFormRow(item.number("PathForm", 1), {"分类目录名称+200508", "分类目录名称"});
  out += row("保存文件的目录：", textBox("SaveFilePath", htmlEncode(item.text("SaveFilePath", "UploadFile/")), 30) +
                                    note("* 相对于频道目录下面，目录后面请加上“/”", "red"));
  out += yesNoRow("是否自动更改文件名称：", "AutoRename", item.number("AutoRename", 0));
  out += yesNoRow("是否显示为最新时间：", "IsNowTime", item.number("IsNowTime", 0));
  out += row("初始点击数：", textBox("AllHits", num(item.number("AllHits", 0)), 10));
  out += starRow("软件星级：", item.number("star", 3));
  out += removeCodeRow("简介过滤设置：", item.text("RemoveCode", ""), kind().removeCodeBoxes, editMode);
  out += listUrlRows(*this, item);
  out += replaceRow(*this, "简介字符替换操作：", item.text("strReplace", ""));
  out += nextButtons() + tableClose() + formClose();
  write(out);
}

void FlashCollection::SaveStep1() {
  saveStep1ThenStep2(
      *this,
      [this](db::Recordset& rs, bool isNew) {
        // The first callback writes only the media columns. downpage is set to 0 for new rows
        // only, so an edit keeps the stored value. The second callback builds step 2's rows from
        // the saved list rule.
        rs.SetField("showmode", Variant(requestNumber("showmode")));
        // Folders are written with "/" whatever the administrator typed.
        rs.SetField("SaveFilePath", Variant(text::Replace(text::Trim(requestValue("SaveFilePath")), "\\", "/")));
        rs.SetField("AutoRename", Variant(requestNumber("AutoRename")));
        if (isNew) rs.SetField("downpage", Variant(int32_t{0}));
      },
      [this](const collect::RuleList& list) { return mediaListRows(*this, list); });
}

void FlashCollection::SaveStep2() {
  // The list rule saved, the item read and step 3's head written; or the page ends there.
  const std::optional<Step3Item> head = saveStep2Head(*this, 10, collect::zeroRule(11), "DownPage");
  if (!head) return;
  const Step3Item& item = *head;
  const collect::RuleList info(item.infoCode);
  const int32_t downPage = item.paging;

  const std::string& M = ModuleName;
  // area(i) shows position i of the stored info rule. hiddenRow gives its row the id InfoCode<i>
  // and shows it only when visible is true.
  auto area = [&](int i) { return textArea("FindInfoCode" + num(i), htmlEncode(info[static_cast<size_t>(i)])); };
  auto hiddenRow = [&](int i, std::string_view label, std::string_view blueNote = "", bool visible = false) {
    return row("InfoCode" + num(i), visible, label, area(i) + (blueNote.empty() ? "" : note(blueNote, "blue")));
  };
  // A group that holds a value is shown open, so an edit shows what the item uses.
  auto holds = [&](int from, int to) { return groupHoldsValues(info, from, to); };
  std::string out = titleRow("项 目 编 辑 -- " + M + "信息设置");
  out += row("获取" + M + "名称开始代码：", area(0));
  out += row("获取" + M + "名称结束代码：", area(1));
  out += row("获取" + M + "简介开始代码：", area(2));
  out += row("获取" + M + "简介结束代码：", area(3));

  out += radioGroupRow(M + "分类设置(可选项)：", "selClass", "分类设置窗口", "* 如果第一步设置了自动归类，请设置此项", infoIds(4, 7), holds(4, 7));
  out += hiddenRow(4, "获取父分类名称开始代码：", "不获取分类请输入“0”", holds(4, 7));
  out += hiddenRow(5, "获取父分类名称结束代码：", "手动设置，请直接输入分类名称", holds(4, 7));
  out += hiddenRow(6, "获取子分类名称开始代码：", "不获取分类请输入“0”", holds(4, 7));
  out += hiddenRow(7, "获取子分类名称结束代码：", "手动设置，请直接输入分类名称", holds(4, 7));

  out += radioGroupRow(M + "更新时间设置：", "seltime", "隐藏设置窗口", "* 如果第一步设置显示为最新时间，此设置无效", infoIds(8, 9), holds(8, 9));
  out += hiddenRow(8, "获取更新时间开始代码：", "不设置请输入“0”", holds(8, 9));
  out += hiddenRow(9, "获取更新时间结束代码：", "不设置请输入“0”", holds(8, 9));

  out += radioGroupRow(M + "大小设置：", "selsize", "隐藏设置窗口", "* 如果是下载到本地，系统可以自动获取" + M + "大小",
                  infoIds(10, 11), holds(10, 11));
  // The size rows colour the label blue instead of adding a blue note.
  out += row("InfoCode10", holds(10, 11), "<font color=\"blue\">获取" + M + "大小开始代码：</font>", area(10));
  out += row("InfoCode11", holds(10, 11), "<font color=\"blue\">获取" + M + "大小结束代码：</font>", area(11));

  out += radioGroupRow(M + "来源：", "selfont12", "隐藏设置窗口", "", infoIds(12, 13), holds(12, 13));
  out += hiddenRow(12, "获取" + M + "来源开始代码：", "", holds(12, 13));
  out += hiddenRow(13, "获取" + M + "来源结束代码：", "", holds(12, 13));

  out += radioGroupRow(M + "作者设置：", "selfont14", "隐藏设置窗口", "", infoIds(14, 15), holds(14, 15));
  out += hiddenRow(14, "获取" + M + "作者开始代码：", "", holds(14, 15));
  out += hiddenRow(15, "获取" + M + "作者结束代码：", "", holds(14, 15));

  out += radioGroupRow("其它描述设置：", "selfont16", "隐藏设置窗口", "", infoIds(16, 17), holds(16, 17));
  out += hiddenRow(16, "获取其它描述开始代码：", "", holds(16, 17));
  out += hiddenRow(17, "获取其它描述结束代码：", "", holds(16, 17));

  out += radioGroupRow("缩略图设置：", "selfont18", "隐藏设置窗口", "", infoIds(18, 19), holds(18, 19));
  out += hiddenRow(18, "获取缩略图开始代码：", "", holds(18, 19));
  out += hiddenRow(19, "获取缩略图结束代码：", "", holds(18, 19));

  // Position 20 is a plain text box that is always shown, outside any radio group.
  out += row("指定下载相对路径：", textBox("FindInfoCode20", basePathShown(*this, info[20]), 45) + " 不设置请留空" +
                                      note("* 如果系统没有办法将相对地址转换成绝对路，可以在此设置指定相对路径，路径后面请加上“/”",
                                           "red"));

  out += radioGroupRow("设置下载文件连接：", "seldown", "隐藏设置窗口", "", infoIds(21, 24), holds(21, 24));
  out += hiddenRow(21, "下载地址列表开始代码：", "", holds(21, 24));
  out += hiddenRow(22, "下载地址列表结束代码：", "", holds(21, 24));
  out += hiddenRow(23, "获取下载连接开始代码：", "", holds(21, 24));
  out += hiddenRow(24, "获取下载连接结束代码：", "", holds(21, 24));

  // Rows 25 to 28 are toggled by the downpage radio and start open when the stored paging value is
  // above zero.
  const auto pageIds = infoIds(25, 28);
  out += row("是否新窗口打开下载连接：",
             radios("downpage",
                    {{"0", "不作设置", toggleRows(pageIds, false)}, {"1", "设置下载地址", toggleRows(pageIds, true)}},
                    downPage > 0 ? "1" : "0") +
                 note("* 如果要在新页面打开下载，请设置此项", "red"));
  out += hiddenRow(25, "下载地址列表开始代码：", "新页面", downPage > 0);
  out += hiddenRow(26, "下载地址列表结束代码：", "新页面", downPage > 0);
  out += hiddenRow(27, "获取下载连接开始代码：", "新页面", downPage > 0);
  out += hiddenRow(28, "获取下载连接结束代码：", "新页面", downPage > 0);

  out += radioGroupRow("简介过滤设置：", "selfont29", "隐藏设置窗口", "", infoIds(29, 30), holds(29, 30));
  out += hiddenRow(29, "简介过虑字符一：", "", holds(29, 30));
  out += hiddenRow(30, "简介过虑字符二：", "", holds(29, 30));

  out += radioGroupRow("匹配字符设置：", "selfont31", "隐藏设置窗口", "", infoIds(31, 32), holds(31, 32));
  out += hiddenRow(31, "匹配字符过滤开始代码：", "", holds(31, 32));
  out += hiddenRow(32, "匹配字符过滤结束代码：", "", holds(31, 32));

  writeStep3Form(*this, out, item.demoUrl,
                 "<b>说明：</b>“标题名称”、和“下载地址”必需截取；其它的如果不截取，请在开始代码输入“0”或者留空，在结束代码输入初始值。"
                 "截取后的代码将自动清除HTML格式(简介除外)<br><b>相关标签说明：</b>"
                 "<font color=\"red\">{@FlashTitle}</font>(标题名称) <font color=\"red\">{@ParentName}</font>(父分类名称) "
                 "<font color=\"red\">{@ChildName}</font>(子分类名称)<br>"
                 "<font color=\"blue\">注意：开始代码必需是网页源代码中唯一的字符</font>");
}

// The first call after ShowDemo's branch: 33 positions (0 to 32) plus 10 more are stored. The
// downpage column is named, and the marker fields are checked after the save.
void FlashCollection::SaveStep3() {
  // Step 3 stores fields 0 to 32 and ten unused ones.
  saveStep3(*this, 33, 10, "downpage", mediaMarkerFields(ModuleName), [this] { ShowDemo(); });
}

}  // namespace tv::flash
