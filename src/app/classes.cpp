// The list of public classes; each library registers its own.
#include "app/classes.h"

#include "collect/news/news_collection.h"
#include "toolkit/vbprocess.h"

namespace tv::app {

void registerAllClasses() {
  toolkit::registerVBProcess();
  news::registerNewsCollection();
}

}  // namespace tv::app
