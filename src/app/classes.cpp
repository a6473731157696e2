// The list of public classes; each library registers its own.
#include "app/classes.h"

#include "collect/news/news_collection.h"
#include "maint/cls_manager.h"
#include "maint/upload_clean_page.h"
#include "toolkit/vbprocess.h"
#include "transfer/downloader.h"

namespace tv::app {

void registerAllClasses() {
  toolkit::registerVBProcess();
  news::registerNewsCollection();
  transfer::registerDownloader();
  maint::registerClsManager();
  maint::registerUploadCleanPage();
}

}  // namespace tv::app
