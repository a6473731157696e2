// Placeholder: the files members of VBProcess are added here.
#include "toolkit/vbprocess.h"

namespace tv::toolkit {

void addFileMembers(MemberTable<VBProcess>&) {}

}  // namespace tv::toolkit
