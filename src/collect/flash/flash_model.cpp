// FlashCollection: the settings and the item, loaded through the Application cache by the
// shared loaders (the media columns are read here), and the class lookups that also give
// the class folder stored files go to.
#include "collect/common/cached_row.h"
#include "collect/common/category.h"
#include "collect/common/loaders.h"
#include "collect/flash/flash_collection.h"

namespace tv::flash {

using collect::column;
using collect::toIntegerOr0;
using collect::toLongOr0;
using collect::toTextOrNothing;

void FlashCollection::ReloadFlashConfig() { collect::reloadSettings(*this); }

void FlashCollection::ReadFlashConfig() {
  const Variant row = collect::readSettingsRow(*this, 2, 4);
  UseDownload = toIntegerOr0(column(row, 1));
  isProgress = toIntegerOr0(column(row, 3));
  MaxDownSize = toLongOr0(column(row, 5));
  AllowDownExt = toTextOrNothing(column(row, 6));
  FilePrefix = toTextOrNothing(column(row, 7));
  FileSuffix = toTextOrNothing(column(row, 8));
}

void FlashCollection::ReloadFlashItem(const Variant& itemId) { collect::reloadItem(*this, toLongOr0(itemId)); }

void FlashCollection::ReadFlashItem(const Variant& itemId) {
  const Variant row = collect::readItemRow(*this, toLongOr0(itemId));
  showmode = toIntegerOr0(column(row, 9));
  SaveFilePath = toTextOrNothing(column(row, 12));
  AutoRename = toIntegerOr0(column(row, 13));
  downpage = toIntegerOr0(column(row, 26));
}

int32_t FlashCollection::GetClassID(int32_t chanid, const std::string& superior, const std::string& inferior) {
  std::string folder;
  const int32_t id = collect::GetClassID(toolkit(), chanid, superior, inferior, &folder);
  classFolder_ = folder;
  return id;
}

void FlashCollection::ClassUpdateCount(int32_t channelId, int32_t sortid) {
  collect::ClassUpdateCount(toolkit(), channelId, sortid);
}

}  // namespace tv::flash
