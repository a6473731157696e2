// Placeholder: the extract members of VBProcess are added here.
#include "toolkit/vbprocess.h"

namespace tv::toolkit {

void addExtractMembers(MemberTable<VBProcess>&) {}

}  // namespace tv::toolkit
