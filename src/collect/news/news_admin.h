// The article kind's description for the shared admin pages (tables, cache entries, texts,
// clone columns).
#pragma once

#include "collect/common/admin_kind.h"

namespace tv::news {

// The article kind's admin description.
const collect::AdminKind& newsAdminKind();

}  // namespace tv::news
