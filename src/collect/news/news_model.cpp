// NewsCollection: the settings and the item, loaded through the Application cache.
#include "collect/common/cached_row.h"
#include "collect/news/news_collection.h"
#include "host/context.h"
#include "platform/automation/convert.h"
#include "platform/db/db.h"
#include "toolkit/vbprocess.h"

namespace tv::news {

using collect::column;
using collect::toIntegerOr0;
using collect::toLongOr0;
using collect::toTextOrNothing;

void NewsCollection::ReloadNewsConfig() {
  try {
    EnsureConnections();
    if (auto conn = collectionConnection()) collect::storeFirstRow(toolkit(), *conn, "SELECT * FROM [QX_NewsConfig] ");
  } catch (const std::exception&) {
  }
}

void NewsCollection::ReadNewsConfig() {
  auto& tk = toolkit();
  tk.Connectstr = DBConnstr;
  tk.SqlDataBase = SqlDataBase;
  try {
    tk.ReadConfig();
  } catch (const std::exception&) {
  }
  host::connectionOpen() = false;
  Variant row = collect::loadCached(tk, "NewsConfig", [this] { ReloadNewsConfig(); });
  try {
    Variant today(dateOnly(now()));
    tk.Name(Variant("Date"));
    if (tk.ObjIsEmpty()) {
      tk.SetValue(today);
    } else if (toTextOrEmpty(tk.Value()) != toTextOrEmpty(today)) {
      tk.Name(Variant("NewsConfig"));
      ReloadNewsConfig();
      row = tk.Value();
    }
  } catch (const std::exception&) {
  }
  stopGather = toIntegerOr0(column(row, 1));
  RepeatDeal = toIntegerOr0(column(row, 2));
  MaxPicSize = toLongOr0(column(row, 3));
  AllowPicExt = toTextOrNothing(column(row, 4));
  setInterval = toLongOr0(column(row, 5));
}

void NewsCollection::ReloadNewsItem(const Variant& itemId) {
  try {
    EnsureConnections();
    if (auto conn = collectionConnection())
      collect::storeFirstRow(toolkit(), *conn, "SELECT * FROM [QX_NewsItem] WHERE ItemID=" + std::to_string(toLongOr0(itemId)));
  } catch (const std::exception&) {
  }
}

void NewsCollection::ReadNewsItem(const Variant& itemId) {
  const int32_t id = toLongOr0(itemId);
  Variant row = collect::loadCached(toolkit(), "NewsItem" + std::to_string(id), [&] { ReloadNewsItem(Variant(id)); });
  ClassID = toLongOr0(column(row, 4));
  SpecialID = toLongOr0(column(row, 5));
  StopItem = toIntegerOr0(column(row, 6));
  Encoding = toTextOrNothing(column(row, 7));
  IsDown = toIntegerOr0(column(row, 8));
  AutoClass = toIntegerOr0(column(row, 9));
  PathForm = toIntegerOr0(column(row, 10));
  IsNowTime = toIntegerOr0(column(row, 11));
  AllHits = toLongOr0(column(row, 12));
  star = toIntegerOr0(column(row, 13));
  RemoveCode = toTextOrNothing(column(row, 14));
  RemoteListUrl = toTextOrNothing(column(row, 16));
  PaginalList = toTextOrNothing(column(row, 17));
  IsPagination = toIntegerOr0(column(row, 18));
  startid = toLongOr0(column(row, 19));
  lastid = toLongOr0(column(row, 20));
  FindListCode = toTextOrNothing(column(row, 21));
  FindInfoCode = toTextOrNothing(column(row, 22));
  Variant retune = column(row, 23);
  if (!retune.isNull()) RetuneClass = toTextOrNothing(retune);
  IsNextPage = toIntegerOr0(column(row, 24));
  Variant replace = column(row, 26);
  if (!replace.isNull()) strReplace = toTextOrNothing(replace);
  if (star == 0 || star > 5) star = static_cast<int16_t>(toolkit().GetRndStar());
}

}  // namespace tv::news
