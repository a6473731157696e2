// Placeholder: the fetch members of VBProcess are added here.
#include "toolkit/vbprocess.h"

namespace tv::toolkit {

void addFetchMembers(MemberTable<VBProcess>&) {}

}  // namespace tv::toolkit
