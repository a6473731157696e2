// The article kind's description: class, host page, tables, cache entries, rule strings and
// run values (collect/common/content_kind.h).
#pragma once

#include "collect/common/content_kind.h"

namespace tv::news {

const collect::ContentKind& newsKind();

}  // namespace tv::news
