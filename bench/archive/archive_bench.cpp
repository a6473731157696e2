// Runs one re-pack or one folder walk inside a site, for run.sh to time against the
// command-line tools on the same files.
//   archive_bench repack <site root> <site path of the zip>   re-packs it into <site>/out/
//   archive_bench find <site root> <site path of the folder>  walks it recursively with "*.*"
#include <cstdio>
#include <optional>
#include <string>

#include "archive/redo_zip_file.h"
#include "host/context.h"
#include "maint/find_file.h"
#include "platform/pagehost/memory_host.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: archive_bench repack|find <site root> <site path>\n");
    return 2;
  }
  std::string mode = argv[1];
  tv::page::MemoryHost host;
  host.setSiteRoot(argv[2]);
  std::optional<tv::page::PageScope> scope;
  scope.emplace(host.objects());
  tv::host::takePageObjects(tv::host::kAllSlots);
  if (mode == "repack") {
    tv::archive::RedoZipFile redo;
    redo.UnzipPath = "/work/";
    redo.SavePath = "/out/";
    redo.ZipTimeout = 0;
    redo.DelSource = false;
    redo.UpdateZip = true;
    bool ok = redo.RehandleFile(argv[3]);
    std::printf("repack %s code %d size %d KB\n", ok ? "ok" : "failed", redo.ErrCode, redo.NewFileSize);
    return ok ? 0 : 1;
  }
  if (mode == "find") {
    tv::maint::clsFindFile find;
    find.BeginSearch(argv[3], "*.*", true);
    std::printf("find %d files %d folders %.0f bytes\n", find.srNumFilesFound(), find.srNumFoldersFound(),
                find.srTotalSizeOfFilesFound());
    return 0;
  }
  return 2;
}
