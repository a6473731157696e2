// NewsCollection's setup wizard: the step-1 form in add and edit mode, the three saves with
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
#include "collect/news/news_collection.h"
#include "host/messages.h"
#include "platform/db/db.h"
#include "platform/text/strings.h"
#include "toolkit/vbprocess.h"

namespace tv::news {

using namespace collect::wizard;
using collect::num;

namespace {

// The field markers the test after step 3's save looks for, by their FindInfoCode positions.
std::vector<collect::MarkerField> articleMarkerFields(const std::string& M) {
  // Each entry pairs a start and end FindInfoCode index. Only title and content carry the true
  // flag, matching step 3's note that those two must be cut.
  return {{M + "标题", 0, 1, true}, {M + "内容", 2, 3, true}, {"父分类名称", 4, 5},  {"子分类名称", 6, 7},
          {M + "作者", 8, 9},       {M + "来源", 10, 11},      {"更新时间", 12, 13}, {"内容分页列表", 14, 15}};
}

}  // namespace

void NewsCollection::ShowItemForm(bool editMode) {
  // Add mode clears ItemID before Step1Item is built from it.
  if (!editMode) ItemID = 0;
  const Step1Item item(*this, editMode);
  // When the head is refused, the page ends with nothing more written.
  if (!writeStep1Head(*this, item)) return;
  std::string out = itemHeadRows(*this, item);
  // The defaults apply when the item holds no value: IsDown 0, AutoClass 0, PathForm 1, IsNowTime
  // 0, AllHits 0 and star 3.
  out += yesNoRow("是否下载图片到本地：", "IsDown", item.number("IsDown", 0));
  out += autoClassRows(*this, item.number("AutoClass", 0), item.text("RetuneClass", ""), editMode);
  out += pathFormRow(item.number("PathForm", 1));
  out += yesNoRow("是否显示为最新时间：", "IsNowTime", item.number("IsNowTime", 0));
  out += row("初始点击数：", textBox("AllHits", num(item.number("AllHits", 0)), 10));
  out += starRow("文章星级：", item.number("star", 3));
  out += removeCodeRow("内容过滤设置：", item.text("RemoveCode", ""), kind().removeCodeBoxes, editMode);
  out += listUrlRows(*this, item);
  out += replaceRow(*this, "内容字符替换操作：", item.text("strReplace", ""));
  // The buttons and the closing tags come last, so every row above sits inside the form.
  out += nextButtons() + tableClose() + formClose();
  write(out);
}

void NewsCollection::SaveStep1() {
  saveStep1ThenStep2(*this, [](db::Recordset& rs, bool isNew) {
    // Only a new row gets IsNextPage 0, so an edited item keeps the paging it had.
    if (isNew) rs.SetField("IsNextPage", Variant(int32_t{0}));
  });
}

void NewsCollection::SaveStep2() {
  // The list rule saved, the item read and step 3's head written; or the page ends there.
  const std::optional<Step3Item> head = saveStep2Head(*this, 6, "0$$$0$$$0$$$0$$$0$$$0", "IsNextPage");
  if (!head) return;
  const Step3Item& item = *head;
  const collect::RuleList info(item.infoCode);
  const int32_t nextPage = item.paging;
  const std::string& demoUrl = item.demoUrl;

  const std::string& M = ModuleName;
  // area(4), for example, writes a text area named FindInfoCode4 holding the encoded fourth rule
  // of info.
  auto area = [&](int i) { return textArea("FindInfoCode" + num(i), htmlEncode(info[static_cast<size_t>(i)])); };
  // A row gets the id "InfoCode" plus its index and is hidden unless visible is true. The blue
  // note is appended only when it is non-empty.
  auto hiddenRow = [&](int i, std::string_view label, std::string_view blueNote = "", bool visible = false) {
    return row("InfoCode" + num(i), visible, label, area(i) + (blueNote.empty() ? "" : note(blueNote, "blue")));
  };
  // A group that holds a value is shown open, so an edit shows what the item uses.
  auto holds = [&](int from, int to) { return groupHoldsValues(info, from, to); };
  std::string out = titleRow("项 目 编 辑 -- " + M + "信息设置");
  // Title and content are always shown, with no toggle, since both must be cut.
  out += row("获取" + M + "标题开始代码：", area(0));
  out += row("获取" + M + "标题结束代码：", area(1));
  out += row("获取" + M + "内容开始代码：", area(2));
  out += row("获取" + M + "内容结束代码：", area(3));

  // The radio group shows or hides the rows of indices 4 to 7, and starts open when any of them
  // holds a value.
  out += radioGroupRow(M + "分类设置(可选项)：", "selClass", "分类设置窗口", "* 如果第一步设置了自动归类，请设置此项", infoIds(4, 7), holds(4, 7));
  out += hiddenRow(4, "获取父分类名称开始代码：", "不获取分类请输入“0”", holds(4, 7));
  out += hiddenRow(5, "获取父分类名称结束代码：", "手动设置，请直接输入分类名称", holds(4, 7));
  out += hiddenRow(6, "获取子分类名称开始代码：", "不获取分类请输入“0”", holds(4, 7));
  out += hiddenRow(7, "获取子分类名称结束代码：", "手动设置，请直接输入分类名称", holds(4, 7));

  out += radioGroupRow(M + "作者设置：", "selfont8", "隐藏设置窗口", "* 如果指定作者,开始代码填“0”，结束代码填作者名称", infoIds(8, 9), holds(8, 9));
  out += hiddenRow(8, "获取" + M + "作者开始代码：", "", holds(8, 9));
  out += hiddenRow(9, "获取" + M + "作者结束代码：", "", holds(8, 9));

  out += radioGroupRow(M + "来源设置：", "selfont10", "隐藏设置窗口", "* 如果要指定来源,开始代码填“0”，结束代码填来源", infoIds(10, 11), holds(10, 11));
  out += hiddenRow(10, "获取" + M + "来源开始代码：", "", holds(10, 11));
  out += hiddenRow(11, "获取" + M + "来源结束代码：", "", holds(10, 11));

  out += radioGroupRow(M + "更新时间设置：", "selfont12", "隐藏设置窗口", "* 如果第一步设置显示为最新时间，此设置无效", infoIds(12, 13), holds(12, 13));
  out += hiddenRow(12, "获取更新时间开始代码：", "不设置请输入“0”", holds(12, 13));
  out += hiddenRow(13, "获取更新时间结束代码：", "不设置请输入“0”", holds(12, 13));

  // The four paging rows 14 to 17 are shared by all three IsNextPage choices: "0" hides them,
  // while "1" and "2" show them.
  const auto pageIds = infoIds(14, 17);
  // The saved paging picks the button: 3 selects "2", 1 selects "1", and 0 or below selects "0".
  out += row("是否内容分页采集：",
             radios("IsNextPage",
                    {{"0", "不作设置", toggleRows(pageIds, false)},
                     {"1", "内容分页设置", toggleRows(pageIds, true)},
                     {"2", "分页设置", toggleRows(pageIds, true)}},
                    nextPage > 1 ? "2" : (nextPage == 1 ? "1" : "0")) +
                 note("* 如果内容有分页，请设置此项", "red"));
  // Paging rows open from the saved paging value, not from whether the rules hold text.
  out += hiddenRow(14, "内容分页列表开始代码：", "", nextPage > 0);
  out += hiddenRow(15, "内容分页列表结束代码：", "", nextPage > 0);
  out += hiddenRow(16, "获取分页连接开始代码：", "", nextPage > 0);
  out += hiddenRow(17, "获取分页连接结束代码：", "", nextPage > 0);

  out += radioGroupRow("内容过滤设置：", "selfont18", "隐藏设置窗口", "", infoIds(18, 21), holds(18, 21));
  out += hiddenRow(18, "内容过虑字符一：", "", holds(18, 21));
  out += hiddenRow(19, "内容过虑字符二：", "", holds(18, 21));
  out += hiddenRow(20, "内容过虑字符三：", "", holds(18, 21));
  out += hiddenRow(21, "内容过虑字符四：", "", holds(18, 21));

  out += radioGroupRow("匹配字符设置：", "selfont22", "隐藏设置窗口", "", infoIds(22, 25), holds(22, 25));
  out += hiddenRow(22, "匹配字符过滤一开始代码：", "", holds(22, 25));
  out += hiddenRow(23, "匹配字符过滤一结束代码：", "", holds(22, 25));
  out += hiddenRow(24, "匹配字符过滤二开始代码：", "", holds(22, 25));
  out += hiddenRow(25, "匹配字符过滤二结束代码：", "", holds(22, 25));

  writeStep3Form(*this, out, demoUrl,
                 "<b>说明：</b>“标题”和“内容”必需截取；其它的如果不截取，请在开始代码输入“0”或者留空，在结束代码输入初始值。"
                 "截取后的代码将自动清除HTML格式(内容除外)<br><b>相关标签说明：</b>"
                 "<font color=\"red\">{@NewsTitle}</font>(标题) <font color=\"red\">{@ParentName}</font>(父分类名称) "
                 "<font color=\"red\">{@ChildName}</font>(子分类名称)<br>"
                 "<font color=\"blue\">注意：开始代码必需是网页源代码中唯一的字符</font>");
}

void NewsCollection::SaveStep3() {
  // Step 3 stores fields 0 to 25 and ten unused ones.
  saveStep3(*this, 26, 10, "IsNextPage", articleMarkerFields(ModuleName), [this] { ShowDemo(); });
}

}  // namespace tv::news
