// What the QX_SoftList row of one captured software page is made of: the page's values and
// what the capture decided about them (class, thumbnail, hits, address field).
#pragma once

#include <cstdint>
#include <string>

#include "collect/soft/soft_page.h"

namespace tv::soft {

struct CapturedSoftware {
  Software page;             // the cut and finished values
  int32_t classId = 0;       // the item's class or the one found from the names
  std::string classFolder;   // that class's folder ("wangluo/"), for PathForm 8 and 9
  std::string thumbnail;     // "UploadPic/<date folder><file>" or ""
  int32_t hits = 0;          // AllHits, a random count for 999
  std::string addressField;  // DownAddress before CheckNostr
};

}  // namespace tv::soft
