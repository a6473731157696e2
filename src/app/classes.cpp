// The list of public classes; each library registers its own.
#include "app/classes.h"

#include "toolkit/vbprocess.h"

namespace tv::app {

void registerAllClasses() {
  toolkit::registerVBProcess();
}

}  // namespace tv::app
