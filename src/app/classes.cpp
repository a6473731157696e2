// The list of public classes; each library registers its own.
#include "app/classes.h"

#include "app/kinds.h"
#include "app/site/collect_runs_page.h"
#include "app/site/down_server_page.h"
#include "archive/cg_unzip_files.h"
#include "archive/redo_zip_file.h"
#include "maint/cls_manager.h"
#include "maint/file_io.h"
#include "maint/find_file.h"
#include "maint/ini_file.h"
#include "maint/upload_clean_page.h"
#include "toolkit/vbprocess.h"
#include "transfer/downloader.h"

namespace tv::app {

// Calls each library's registration function in a fixed order; the content kinds register in the
// order contentKinds() returns them, after VBProcess and before the downloader.
void registerAllClasses() {
  toolkit::registerVBProcess();
  // A kind whose registerClass is empty is skipped rather than called, so only kinds that supply
  // one add a class.
  for (const collect::ContentKind* kind : contentKinds())
    if (kind->registerClass) kind->registerClass();
  transfer::registerDownloader();
  archive::registerRedoZipFile();
  archive::registerCGUnzipFiles();
  maint::registerClsManager();
  maint::registerUploadCleanPage();
  // These two site pages register from tv::app itself; the other classes register from their own
  // library namespaces.
  registerDownServerPage();
  registerCollectRunsPage();
  maint::registerClsFindFile();
  maint::registerClsIniFile();
  maint::registerTFileIO();
}

}  // namespace tv::app
