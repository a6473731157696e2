// Placeholder: the url members of VBProcess are added here.
#include "toolkit/vbprocess.h"

namespace tv::toolkit {

void addUrlMembers(MemberTable<VBProcess>&) {}

}  // namespace tv::toolkit
