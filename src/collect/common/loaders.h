// Loading a kind's settings and items through the Application cache, with the day rollover
// of the settings: the shared part of every kind's Read…Config, Reload…Config, Read…Item and
// Reload…Item. Every step runs with error resumption; a missing row leaves fields 0 or empty.
#pragma once

#include <cstdint>

#include "platform/automation/variant.h"

namespace tv::collect {

class ContentCollection;

// Reload…Config: runs "SELECT * FROM [<configTable>] " on the collection connection (opening
// the connections when the flag is clear) and stores its first row as the value of the cache
// entry the toolkit has selected.
void reloadSettings(ContentCollection& c);
// Reload…Item: the same with "SELECT * FROM [<itemTable>] WHERE ItemID=" + itemId.
void reloadItem(ContentCollection& c, int32_t itemId);

// Read…Config's shared steps: hands DBConnstr and SqlDataBase to the toolkit and loads the
// site configuration, clears the connection-open flag, takes the settings row from the
// kind's cache entry (reloading it when missing, expired or from another day) and copies
// RepeatDeal and setInterval from the given columns. Returns the row for the kind's own
// columns (Empty when there is none).
Variant readSettingsRow(ContentCollection& c, int32_t repeatDealColumn, int32_t setIntervalColumn);

// Read…Item's shared steps: takes the item row from "<itemCachePrefix>" + itemId (reloading
// it when missing or expired), copies the shared item fields from the kind's column
// positions (RetuneClass and strReplace only when not Null) and replaces a star of 0 or more
// than 5 by a random rating. Returns the row for the kind's own columns.
Variant readItemRow(ContentCollection& c, int32_t itemId);

}  // namespace tv::collect
