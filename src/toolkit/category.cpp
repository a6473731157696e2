// Placeholder: the category members of VBProcess are added here.
#include "toolkit/vbprocess.h"

namespace tv::toolkit {

void addCategoryMembers(MemberTable<VBProcess>&) {}

}  // namespace tv::toolkit
