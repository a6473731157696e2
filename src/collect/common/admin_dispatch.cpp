// The action table of the admin dispatcher, the request preparation before it and every
// kind's ShowCollection.
#include "collect/common/admin_dispatch.h"

#include <utility>

#include "platform/automation/convert.h"
#include "platform/text/strings.h"
#include "toolkit/vbprocess.h"

namespace tv::collect {

namespace {

// One row per recognised action. viewOnly is what pageViewActions collects.
struct ActionEntry {
  std::string_view name;
  AdminAction op;
  bool viewOnly;  // the page only shows something
};

// The names are lower case because adminActionOf lower-cases the value before comparing.
constexpr ActionEntry kActions[] = {
    {"copy", AdminAction::Copy, false},      {"del", AdminAction::Del, false},
    {"config", AdminAction::Config, true},   {"save", AdminAction::Save, false},
    {"edit", AdminAction::Edit, true},       {"add", AdminAction::Add, true},
    {"step2", AdminAction::Step2, false},    {"step3", AdminAction::Step3, false},
    {"step4", AdminAction::Step4, false},    {"demo", AdminAction::Demo, true},
    {"begin", AdminAction::Begin, false},    {"savenew", AdminAction::SaveNew, false},
    {"remove", AdminAction::Remove, false},  {"forget", AdminAction::Forget, false},
};

}  // namespace

// Compares the lower-cased, trimmed value with each table name in turn. " Step2 " gives Step2, and
// "steps" falls through to List.
AdminAction adminActionOf(std::string_view action) {
  const std::string value = text::Trim(text::LCase(action));
  for (const ActionEntry& a : kActions)
    if (value == a.name) return a.op;
  return AdminAction::List;
}

const std::vector<std::string>& pageViewActions() {
  // Built once on the first call. The table's viewOnly names follow the two list values in table
  // order: config, edit, add, demo.
  static const std::vector<std::string> views = [] {
    // The list is what any value outside the table shows; these two are the ones its links use.
    std::vector<std::string> v{"", "yes"};
    for (const ActionEntry& a : kActions)
      if (a.viewOnly) v.emplace_back(a.name);
    return v;
  }();
  return views;
}

// The action is lower-cased but not trimmed here; adminActionOf trims it when dispatching.
void prepareAdminRequest(ContentCollection& c) {
  c.prepareWaitingBanner();
  c.EnsureConnections();
  c.ChannelID = c.requestChannel();
  c.AdminName = c.toolkit().CheckStr(c.sessionValue("AdminName"));
  c.action = text::LCase(c.requestValue("action"));
}

// Every call prepares the request first, so dispatchAdmin sees the channel, administrator and
// action set.
void ContentCollection::ShowCollection() {
  prepareAdminRequest(*this);
  dispatchAdmin(*this);
}

void writeCachePageHead(ContentCollection& c) {
  c.write("<table width=\"98%\" border=\"0\" align=\"center\" cellpadding=\"3\" cellspacing=\"1\" class=\"tableborder\">"
          "<tr><th>清理全部缓存</th></tr><tr><td class=\"TableRow1\"><ul class=\"tv-cache\">");
}

void writeCachePageFoot(ContentCollection& c) {
  // The way back carries ChannelID, so it returns to the same channel's item list.
  c.write("</ul></td></tr><tr><td class=\"TableRow2\" align=\"center\"><a href=\"?ChannelID=" +
          std::to_string(c.ChannelID) + "\">返回采集项目列表</a> | <a href=\"/admin/\">管理首页</a></td></tr></table>");
}

}  // namespace tv::collect
