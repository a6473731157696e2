// Placeholder pages while the software wizard is built.
#include "collect/soft/soft_collection.h"

namespace tv::soft {

void SoftCollection::ShowItemForm(bool) {}
void SoftCollection::SaveStep1() {}
void SoftCollection::SaveStep2() {}
void SoftCollection::SaveStep3() {}
void SoftCollection::ShowConfigForm() {}
void SoftCollection::SaveConfig() {}
void SoftCollection::ShowDemo() {}

}  // namespace tv::soft
