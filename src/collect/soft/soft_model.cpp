// SoftCollection: the settings and the item, loaded through the Application cache by the
// shared loaders (the software columns are read here), and the type replacement list.
#include "collect/common/cached_row.h"
#include "collect/common/loaders.h"
#include "collect/soft/soft_collection.h"
#include "platform/text/strings.h"

namespace tv::soft {

using collect::column;
using collect::toIntegerOr0;
using collect::toLongOr0;
using collect::toTextOrNothing;

void SoftCollection::ReloadSoftConfig() { collect::reloadSettings(*this); }

void SoftCollection::ReadSoftConfig() {
  // The shared loader fills the common settings from the cached row. Only the software columns 1,
  // 3, 4 and 6 to 19 are read here.
  const Variant row = collect::readSettingsRow(*this, 2, 5);
  UseDownload = toIntegerOr0(column(row, 1));
  isProgress = toIntegerOr0(column(row, 3));
  TrueAddress = toIntegerOr0(column(row, 4));
  MaxDownSize = toLongOr0(column(row, 6));
  AllowDownExt = toTextOrNothing(column(row, 7));
  FilePrefix = toTextOrNothing(column(row, 8));
  FileSuffix = toTextOrNothing(column(row, 9));
  // Archive re-packing is forced to 0 unless ZipSwitch is already true. The host page must
  // therefore set ZipSwitch before calling ReadSoftConfig, or the stored setting is ignored.
  isZipFile = ZipSwitch ? toIntegerOr0(column(row, 10)) : int16_t{0};
  ZipMode = toIntegerOr0(column(row, 11));
  ZipTimeout = toLongOr0(column(row, 12));
  MaxZipsize = toLongOr0(column(row, 13));
  AllowFileExt = toTextOrNothing(column(row, 14));
  WinRarPath = toTextOrNothing(column(row, 15));
  DownFilePath = toTextOrNothing(column(row, 16));
  ReadmePath = toTextOrNothing(column(row, 17));
  ReadmeFile = toTextOrNothing(column(row, 18));
  RarNoteFile = toTextOrNothing(column(row, 19));
}

void SoftCollection::ReloadSoftItem(const Variant& itemId) { collect::reloadItem(*this, toLongOr0(itemId)); }

void SoftCollection::ReadSoftItem(const Variant& itemId) {
  // The shared loader reads the common item fields. Columns 9, 10, 13, 14, 27, 29 and 30 are the
  // software-only ones read below.
  const Variant row = collect::readItemRow(*this, toLongOr0(itemId));
  downid = toLongOr0(column(row, 9));
  MaxAddress = toIntegerOr0(column(row, 10));
  SaveFilePath = toTextOrNothing(column(row, 13));
  AutoRename = toIntegerOr0(column(row, 14));
  downpage = toIntegerOr0(column(row, 27));
  // Items saved before these columns existed hold Null: the loaded values stay.
  if (Variant v = column(row, 29); !v.isNull()) RemoveFile = toTextOrNothing(v);
  if (Variant v = column(row, 30); !v.isNull()) strLeachName = toTextOrNothing(v);
  // Applied after the column is read, so a stored list is discarded whenever ZipSwitch is off at
  // load time.
  if (!ZipSwitch) strLeachName.clear();
}

// An empty strType returns "" at once. Example: strType " 共享 " with list "共享|国产$$$ab" gives "国产";
// the entry "ab" is skipped for being too short.
std::string SoftCollection::ReplaceSoftType(const std::string& strType, const std::string& ReplaceList) {
  if (strType.empty()) return "";
  std::string out = strType;
  if (text::Len(ReplaceList) <= 2) return text::Trim(out);
  for (const auto& entry : text::Split(ReplaceList, "$$$")) {
    if (text::Len(entry) <= 2) continue;
    const auto pair = text::Split(entry, "|");
    if (pair.size() < 2 || pair[0].empty()) continue;
    out = text::Replace(out, pair[0], pair[1]);
  }
  return text::Trim(out);
}

}  // namespace tv::soft
