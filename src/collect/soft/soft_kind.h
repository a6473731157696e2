// The software kind's description (collect/common/content_kind.h). The class itself
// (SoftCollection) is built on the shared collection class with this description.
#pragma once

#include "collect/common/content_kind.h"

namespace tv::soft {

const collect::ContentKind& softKind();

}  // namespace tv::soft
