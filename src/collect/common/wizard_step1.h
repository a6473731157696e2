// Step 1 of the setup wizard, the part the three kinds share: the rows every kind shows,
// the checks of the posted form in their order, and the save of the shared columns.
// A kind adds its own rows and columns around these.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "collect/common/content_kind.h"

namespace tv::db {
class Recordset;
}

namespace tv::collect {
class ContentCollection;
}

namespace tv::collect::wizard {

// What step 1 shows: the stored item in edit mode, the new-item defaults otherwise.
class Step1Item {
 public:
  // In edit mode reads item c.ItemID of channel c.ChannelID ("SELECT * ...").
  Step1Item(ContentCollection& c, bool editMode);
  ~Step1Item();
  // False in edit mode when the item is not there.
  bool found() const { return !editMode_ || rs_ != nullptr; }
  bool editMode() const { return editMode_; }
  // The stored column, or the new item's value.
  std::string text(std::string_view column, std::string fallback) const;
  int32_t number(std::string_view column, int32_t fallback) const;

 private:
  bool editMode_;
  std::shared_ptr<db::Recordset> rs_;
};

// The head of step 1: the page script, the form posting "step2" with its hidden fields, the
// title ("编辑采集项目 第一步" or "添加新的采集项目") and, in edit mode, the step menu. False
// after the alert "错误的系统参数!" when the item to edit is not there.
bool writeStep1Head(ContentCollection& c, const Step1Item& item);
// The first rows every kind shows: 项目名称, 目标站点URL, 所属分类, 所属专题, 关闭采集项目,
// 目标文档编码.
std::string itemHeadRows(ContentCollection& c, const Step1Item& item);
// 远程列表URL and the list paging rows.
std::string listUrlRows(ContentCollection& c, const Step1Item& item);

// ---- rows -----------------------------------------------------------------------------
// "所属分类：": the channel's class options, the item's class selected in edit mode.
std::string classRow(ContentCollection& c, int32_t classId, bool editMode);
// "所属专题：": "不指定专题" and the channel's topics, the item's topic selected.
std::string specialRow(ContentCollection& c, int32_t specialId);
// "关闭采集项目：": 打开 / 关闭.
std::string stopItemRow(int32_t stopItem);
// "目标文档编码：": the text box and the charset chooser that fills it.
std::string encodingRow(std::string_view encEncoding);
// A 否 / 是 radio row; the scripts run when 否 / 是 is chosen may show or hide rows.
std::string yesNoRow(std::string_view label, std::string_view name, int32_t value, std::string_view onNo = "",
                     std::string_view onYes = "");
// "是否自动归类：" and the class replacement row (`RetuneClassID`) it opens.
std::string autoClassRows(ContentCollection& c, int32_t autoClass, const std::string& retuneClass, bool editMode);
// "日期路径格式：": forms 0-7 and the kind's further labelled forms.
std::string pathFormRow(int32_t pathForm, const std::vector<std::string>& moreForms = {});
// The star select of a kind ("文章星级：").
std::string starRow(std::string_view label, int32_t star);
// The filter check boxes RemoveCode0..boxes-1; a new item has boxes 0 and 1 ticked.
std::string removeCodeRow(std::string_view label, const std::string& removeCode, int boxes, bool editMode);
// "是否列表分页采集：" with the rows `Pageinate1` (PaginalList) and `Pageinate2` (startid, lastid).
std::string paginationRows(ContentCollection& c, int32_t isPagination, const std::string& paginalList, int32_t startid,
                           int32_t lastid, bool editMode);
// The content replacement list row with its buttons and the hidden `ReplaceList`.
std::string replaceRow(ContentCollection& c, std::string_view label, const std::string& strReplace);

// ---- checks and save ------------------------------------------------------------------------
// The message of the first check the posted step-1 form fails, in the wizard's order; ""
// when it passes.
std::string step1Failure(ContentCollection& c);
// The filter flag string of the posted boxes RemoveCode0..boxes-1: each flag's number and
// "|", then nine "0" joined by "|".
std::string postedRemoveCode(ContentCollection& c, int boxes);

// Writes the posted step-1 form into the item c.ItemID (0: a new item of the channel).
// Removes the item's cache entry first. `more` sets the kind's own columns; isNew tells a new
// row, which also gets lastime, zero rule strings and an empty NamedDemourl. Returns the
// number of the stored item, or 0 after an alert when the item does not exist.
int32_t saveStep1(ContentCollection& c, const ContentKind& kind,
                  const std::function<void(db::Recordset& rs, bool isNew)>& more);

}  // namespace tv::collect::wizard
