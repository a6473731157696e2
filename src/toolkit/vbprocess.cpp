// VBProcess: construction, destruction and the by-name member table.
#include "toolkit/vbprocess.h"

#include "platform/automation/registry.h"

namespace tv::toolkit {

VBProcess::VBProcess() = default;
VBProcess::~VBProcess() = default;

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
