// VBProcess: construction, destruction and the by-name member table.
#include "toolkit/vbprocess.h"

#include "host/context.h"
#include "platform/automation/registry.h"

namespace tv::toolkit {

// Creation takes every page object but the Session; the cache, image and extension
// defaults are the members' initialisers.
VBProcess::VBProcess() { host::takePageObjects(host::kRequest | host::kResponse | host::kServer | host::kApplication); }

// Destruction empties the same four slots (the Session slot is left as it is).
VBProcess::~VBProcess() { host::clearPageObjects(host::kApplication | host::kServer | host::kRequest | host::kResponse); }

const MemberTable<VBProcess>& VBProcess::members() {
  static const MemberTable<VBProcess> table = [] {
    MemberTable<VBProcess> t;
    addCacheMembers(t);
    addFetchMembers(t);
    addExtractMembers(t);
    addUrlMembers(t);
    addFilterMembers(t);
    addFileMembers(t);
    addValueMembers(t);
    addCategoryMembers(t);
    return t;
  }();
  return table;
}

void registerVBProcess() {
  registerProgID("Tolvamer.VBProcess", [] { return std::make_shared<VBProcess>(); });
}

}  // namespace tv::toolkit
