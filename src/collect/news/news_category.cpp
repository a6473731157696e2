// NewsCollection: class resolution and class counters by name.
#include "collect/common/cached_row.h"
#include "collect/common/category.h"
#include "collect/news/news_collection.h"

namespace tv::news {

// Passes the channel and both names, unchanged, to the shared collect::GetClassID together with
// this object's toolkit.
int32_t NewsCollection::GetClassID(int32_t chanid, const std::string& superior, const std::string& inferior) {
  return collect::GetClassID(toolkit(), chanid, superior, inferior);
}

// Both Variants go through toLongOr0, so an empty or unreadable channel or class id reaches the
// shared counter as 0.
void NewsCollection::ClassUpdateCount(const Variant& channelId, const Variant& sortid) {
  collect::ClassUpdateCount(toolkit(), collect::toLongOr0(channelId), collect::toLongOr0(sortid));
}

}  // namespace tv::news
