// The content kinds this build knows, each by its description: what `tolvamer collect`,
// `init` and the default host pages of a new site are made from.
#pragma once

#include <vector>

#include "collect/common/content_kind.h"

namespace tv::app {

// Articles, software and media, in that order.
const std::vector<const collect::ContentKind*>& contentKinds();

}  // namespace tv::app
