// NewsCollection: the settings and the item, loaded through the Application cache by the
// shared loaders; the article columns are read here.
#include "collect/common/cached_row.h"
#include "collect/common/loaders.h"
#include "collect/news/news_collection.h"

namespace tv::news {

using collect::column;
using collect::toIntegerOr0;
using collect::toLongOr0;
using collect::toTextOrNothing;

void NewsCollection::ReloadNewsConfig() { collect::reloadSettings(*this); }

void NewsCollection::ReadNewsConfig() {
  const Variant row = collect::readSettingsRow(*this, 2, 5);
  stopGather = toIntegerOr0(column(row, 1));
  MaxPicSize = toLongOr0(column(row, 3));
  AllowPicExt = toTextOrNothing(column(row, 4));
}

void NewsCollection::ReloadNewsItem(const Variant& itemId) { collect::reloadItem(*this, toLongOr0(itemId)); }

void NewsCollection::ReadNewsItem(const Variant& itemId) {
  const Variant row = collect::readItemRow(*this, toLongOr0(itemId));
  IsNextPage = toIntegerOr0(column(row, 24));
}

}  // namespace tv::news
