// Placeholder: the cache members of VBProcess are added here.
#include "toolkit/vbprocess.h"

namespace tv::toolkit {

void addCacheMembers(MemberTable<VBProcess>&) {}

}  // namespace tv::toolkit
