// The list of content kinds; each kind's library holds its own description.
#include "app/kinds.h"

#include "collect/flash/flash_kind.h"
#include "collect/news/news_kind.h"
#include "collect/soft/soft_kind.h"

namespace tv::app {

const std::vector<const collect::ContentKind*>& contentKinds() {
  static const std::vector<const collect::ContentKind*> kinds{&news::newsKind(), &soft::softKind(),
                                                              &flash::flashKind()};
  return kinds;
}

}  // namespace tv::app
