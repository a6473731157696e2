// The process's run list store.
#include "collect/common/run_list_store.h"

#include <mutex>

namespace tv::collect {

namespace {
// The mutex guards only the pointer. runListStore hands out a shared_ptr copy, so a store replaced
// later stays alive for callers already holding it.
std::mutex gMutex;
std::shared_ptr<RunListStore> gStore;
}  // namespace

void setRunListStore(std::shared_ptr<RunListStore> store) {
  std::lock_guard lock(gMutex);
  gStore = std::move(store);
}

std::shared_ptr<RunListStore> runListStore() {
  std::lock_guard lock(gMutex);
  return gStore;
}

}  // namespace tv::collect
