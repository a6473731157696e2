// The description of one content kind's administration pages: its tables, cache entries,
// texts and the columns a clone copies. The shared page skeletons run on it, so a kind's
// pages are this description plus the rows and checks that are its own.
#pragma once

#include <string>
#include <vector>

namespace tv::collect {

struct AdminKind {
  std::string itemTable;        // the item table ("QX_NewsItem")
  std::string configTable;      // the one-row settings table ("QX_NewsConfig")
  std::string itemCachePrefix;  // cache entry of one item: prefix + number ("NewsItem")
  std::string configCacheName;  // cache entry of the settings ("NewsConfig")
  std::string emptyListRow;     // the whole row the item list shows for a channel without items
  bool lowerCaseLookups = false;  // the class and topic name lookups are written in lower case
  // Columns a clone copies, in order, before and after it stamps lastime with the present time.
  std::vector<std::string> cloneBeforeTime;
  std::vector<std::string> cloneAfterTime;
  // Filter flag check boxes of step 1 (RemoveCode0 .. RemoveCode<n-1>).
  int removeCodeBoxes = 15;
  // Positions of "0" the rule strings of a new item hold.
  int newListRulePositions = 15;
  int newInfoRulePositions = 39;
};

}  // namespace tv::collect
