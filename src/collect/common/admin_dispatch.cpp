// The action table of the admin dispatcher, the request preparation before it and every
// kind's ShowCollection.
#include "collect/common/admin_dispatch.h"

#include <utility>

#include "platform/automation/convert.h"
#include "platform/text/strings.h"
#include "toolkit/vbprocess.h"

namespace tv::collect {

AdminAction adminActionOf(std::string_view action) {
  static constexpr std::pair<std::string_view, AdminAction> kTable[] = {
      {"copy", AdminAction::Copy},     {"del", AdminAction::Del},        {"config", AdminAction::Config},
      {"save", AdminAction::Save},     {"edit", AdminAction::Edit},      {"add", AdminAction::Add},
      {"step2", AdminAction::Step2},   {"step3", AdminAction::Step3},    {"step4", AdminAction::Step4},
      {"demo", AdminAction::Demo},     {"begin", AdminAction::Begin},    {"savenew", AdminAction::SaveNew},
      {"remove", AdminAction::Remove}, {"forget", AdminAction::Forget},
  };
  const std::string value = text::Trim(text::LCase(action));
  for (const auto& [name, op] : kTable)
    if (value == name) return op;
  return AdminAction::List;
}

void prepareAdminRequest(ContentCollection& c) {
  c.prepareWaitingBanner();
  c.EnsureConnections();
  c.ChannelID = c.requestChannel();
  c.AdminName = c.toolkit().CheckStr(c.sessionValue("AdminName"));
  c.action = text::LCase(c.requestValue("action"));
}

void ContentCollection::ShowCollection() {
  prepareAdminRequest(*this);
  dispatchAdmin(*this);
}

void writeCachePageHead(ContentCollection& c) {
  c.write("<table width=\"98%\" border=\"0\" align=\"center\" cellpadding=\"3\" cellspacing=\"1\" class=\"tableborder\">"
          "<tr><th>清理全部缓存</th></tr><tr><td class=\"TableRow1\"><ul class=\"tv-cache\">");
}

void writeCachePageFoot(ContentCollection& c) {
  c.write("</ul></td></tr><tr><td class=\"TableRow2\" align=\"center\"><a href=\"?ChannelID=" +
          std::to_string(c.ChannelID) + "\">返回采集项目列表</a> | <a href=\"/admin/\">管理首页</a></td></tr></table>");
}

}  // namespace tv::collect
