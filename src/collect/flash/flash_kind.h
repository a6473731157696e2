// The media (Flash) kind's description (collect/common/content_kind.h). The class itself
// (FlashCollection) is built on the shared collection class with this description.
#pragma once

#include "collect/common/content_kind.h"

namespace tv::flash {

const collect::ContentKind& flashKind();

}  // namespace tv::flash
