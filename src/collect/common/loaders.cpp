// The shared loading of settings and items through the Application cache.
#include "collect/common/loaders.h"

#include <string>

#include "collect/common/cached_row.h"
#include "collect/common/content_collection.h"
#include "collect/common/resume.h"
#include "host/context.h"
#include "platform/automation/convert.h"
#include "platform/db/db.h"
#include "toolkit/vbprocess.h"

namespace tv::collect {

namespace {

// Opens the connections first, then stores the first row of sql into whichever cache entry the
// toolkit has selected, so a caller must select the entry before calling. Errors are resumed, so a
// query that fails leaves the entry's earlier value in place.
void reloadRow(ContentCollection& c, const std::string& sql) {
  resumeOnError("a row that cannot be read leaves the cache entry as it was", [&] {
    c.EnsureConnections();
    // With no collection connection nothing is stored, and the entry keeps what it had.
    if (auto conn = c.collectionConnection()) storeFirstRow(c.toolkit(), *conn, sql);
  });
}

}  // namespace

// There is no WHERE clause, so the settings are the first row of the whole configuration table.
void reloadSettings(ContentCollection& c) { reloadRow(c, "SELECT * FROM [" + c.kind().configTable + "] "); }

void reloadItem(ContentCollection& c, int32_t itemId) {
  reloadRow(c, "SELECT * FROM [" + c.kind().itemTable + "] WHERE ItemID=" + std::to_string(itemId));
}

Variant readSettingsRow(ContentCollection& c, int32_t repeatDealColumn, int32_t setIntervalColumn) {
  auto& tk = c.toolkit();
  tk.Connectstr = c.DBConnstr;
  tk.SqlDataBase = c.SqlDataBase;
  resumeOnError("the settings load without the site configuration; the pages that need it say so",
                [&] { tk.ReadConfig(); });
  // Clearing the flag makes the next EnsureConnections, run inside a reload, open the connections
  // with the DBConnstr just handed over.
  host::connectionOpen() = false;
  const std::string& entry = c.kind().configCacheName;
  // loadCached runs reloadSettings only when the entry is missing or expired; otherwise the cached
  // row is returned as it is.
  Variant row = loadCached(tk, entry, [&] { reloadSettings(c); });
  resumeOnError("a cache that cannot keep the date serves the settings it has", [&] {
    // The day is compared as text. An empty "Date" entry is simply set to today, and the row
    // loadCached gave stands.
    Variant today(dateOnly(now()));
    tk.Name(Variant("Date"));
    if (tk.ObjIsEmpty()) {
      tk.SetValue(today);
    } else if (toTextOrEmpty(tk.Value()) != toTextOrEmpty(today)) {
      // The first request of a new day reads the settings afresh; "Date" keeps its value.
      tk.Name(Variant(entry));
      // The settings entry must be selected again first, because reloadSettings stores into the
      // entry selected now, which was "Date".
      reloadSettings(c);
      row = tk.Value();
    }
  });
  // The column positions come from the caller because each kind's settings table places these
  // fields differently. A missing row gives 0.
  c.RepeatDeal = toIntegerOr0(column(row, repeatDealColumn));
  c.setInterval = toLongOr0(column(row, setIntervalColumn));
  return row;
}

Variant readItemRow(ContentCollection& c, int32_t itemId) {
  const ItemColumns& at = c.kind().columns;
  Variant row = loadCached(c.toolkit(), c.kind().itemCachePrefix + std::to_string(itemId),
                           [&] { reloadItem(c, itemId); });
  c.ClassID = toLongOr0(column(row, at.classId));
  c.SpecialID = toLongOr0(column(row, at.specialId));
  c.StopItem = toIntegerOr0(column(row, at.stopItem));
  c.Encoding = toTextOrNothing(column(row, at.encoding));
  c.IsDown = toIntegerOr0(column(row, at.isDown));
  c.AutoClass = toIntegerOr0(column(row, at.autoClass));
  c.PathForm = toIntegerOr0(column(row, at.pathForm));
  c.IsNowTime = toIntegerOr0(column(row, at.isNowTime));
  c.AllHits = toLongOr0(column(row, at.allHits));
  c.star = toIntegerOr0(column(row, at.star));
  c.RemoveCode = toTextOrNothing(column(row, at.removeCode));
  c.RemoteListUrl = toTextOrNothing(column(row, at.remoteListUrl));
  c.PaginalList = toTextOrNothing(column(row, at.paginalList));
  c.IsPagination = toIntegerOr0(column(row, at.isPagination));
  c.startid = toLongOr0(column(row, at.startid));
  c.lastid = toLongOr0(column(row, at.lastid));
  c.FindListCode = toTextOrNothing(column(row, at.findListCode));
  c.FindInfoCode = toTextOrNothing(column(row, at.findInfoCode));
  // A Null column leaves the field's earlier value in place instead of clearing it.
  if (Variant v = column(row, at.retuneClass); !v.isNull()) c.RetuneClass = toTextOrNothing(v);
  if (Variant v = column(row, at.strReplace); !v.isNull()) c.strReplace = toTextOrNothing(v);
  // A rating outside 1 to 5 is replaced with a random one. For example, 0 or 7 becomes whatever
  // GetRndStar returns.
  if (c.star == 0 || c.star > 5) c.star = static_cast<int16_t>(c.toolkit().GetRndStar());
  return row;
}

}  // namespace tv::collect
