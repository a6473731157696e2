// Placeholder: the values members of VBProcess are added here.
#include "toolkit/vbprocess.h"

namespace tv::toolkit {

void addValueMembers(MemberTable<VBProcess>&) {}

}  // namespace tv::toolkit
