// NewsCollection: class resolution, class counters and the item list's name lookups.
#include "collect/common/cached_row.h"
#include "collect/common/category.h"
#include "collect/news/news_collection.h"
#include "host/collection_base.h"

namespace tv::news {

int32_t NewsCollection::GetClassID(int32_t chanid, const std::string& superior, const std::string& inferior) {
  return collect::GetClassID(toolkit(), chanid, superior, inferior);
}

void NewsCollection::ClassUpdateCount(const Variant& channelId, const Variant& sortid) {
  collect::ClassUpdateCount(toolkit(), collect::toLongOr0(channelId), collect::toLongOr0(sortid));
}

std::string NewsCollection::GetClassName(int32_t classId) { return collect::GetClassName(toolkit(), classId); }

std::string NewsCollection::GetSpecialName(int32_t specialId) { return collect::GetSpecialName(toolkit(), specialId); }

void NewsCollection::RemoveAllCache() { host::RemoveAllCache(); }

}  // namespace tv::news
