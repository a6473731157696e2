// Placeholder: the filters members of VBProcess are added here.
#include "toolkit/vbprocess.h"

namespace tv::toolkit {

void addFilterMembers(MemberTable<VBProcess>&) {}

}  // namespace tv::toolkit
