// SoftCollection: the run's capture of one list line. Until the software run is built, a
// capture request reports that this build collects no software and stores nothing.
#include "collect/soft/soft_collection.h"
#include "host/messages.h"

namespace tv::soft {

void SoftCollection::CaptureSoftPage(const std::string& address) {
  (void)address;
  host::ShowErrorTable("<li>这个版本还不能采集软件。</li>");
}

}  // namespace tv::soft
