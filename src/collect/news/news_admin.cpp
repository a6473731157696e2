// NewsCollection's admin dispatcher, item list, delete, clone and step menu, on the shared
// admin skeleton with the article description.
#include "collect/news/news_admin.h"

#include "collect/common/admin_dispatch.h"
#include "collect/common/admin_list.h"
#include "collect/news/news_collection.h"

namespace tv::news {

const collect::AdminKind& newsAdminKind() {
  // A positional aggregate, so the values must follow AdminKind's member order: the item and
  // config tables, their cache names, the empty-list row, a flag, the two clone column lists, and
  // three numbers.
  static const collect::AdminKind kind{
      "QX_NewsItem",
      "QX_NewsConfig",
      "NewsItem",
      "NewsConfig",
      "<tr><td align=center colspan=6 class=TableRow2>还没有添加任何采集项目！</td></tr>",
      false,
      {"ItemName", "SiteUrl", "ChannelID", "ClassID", "SpecialID", "StopItem", "Encoding", "IsDown", "AutoClass",
       "PathForm", "IsNowTime", "AllHits", "star", "RemoveCode"},
      {"RemoteListUrl", "PaginalList", "IsPagination", "startid", "lastid", "FindListCode", "FindInfoCode",
       "RetuneClass", "IsNextPage", "NamedDemourl", "strReplace"},
      15,
      15,
      39,
  };
  return kind;
}

void NewsCollection::ShowCollection() {
  // The request is prepared before the shared dispatcher picks the action.
  collect::prepareAdminRequest(*this);
  collect::dispatchAdmin(*this);
}

// The list, delete and clone pages all share the one article description.
void NewsCollection::ShowItemList() { collect::writeItemList(*this, newsAdminKind()); }

void NewsCollection::DeleteItems() { collect::deleteItems(*this, newsAdminKind()); }

void NewsCollection::CloneItem() { collect::cloneItem(*this, newsAdminKind()); }

void NewsCollection::ShowStepMenu(int32_t itemId) { collect::writeStepMenu(*this, itemId); }

}  // namespace tv::news
