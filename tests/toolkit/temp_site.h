// A site for toolkit tests: a temporary site root served by the in-memory host, entered as
// this thread's current page, with the current page at /admin/Admin_ArticleGather.asp.
#pragma once

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/context.h"
#include "platform/fs/fs.h"
#include "platform/pagehost/memory_host.h"
#include "support/temp_folder.h"
#include "toolkit/sitepath.h"

namespace tv::test {

class TempSite {
 public:
  TempSite() {
    host.setSiteRoot(folder.path());
    fs::createDirectory(folder / "admin");
    scope_.emplace(host.objects());
    host::takePageObjects(host::kAllSlots);
  }
  ~TempSite() {
    scope_.reset();
    host::resetThreadState();
  }
  TempSite(const TempSite&) = delete;
  TempSite& operator=(const TempSite&) = delete;

  // The physical path of a path below the root ("" gives the root).
  std::string physical(const std::string& rel = "") const { return rel.empty() ? folder.path() : folder / rel; }

  TempFolder folder;
  page::MemoryHost host;

 private:
  std::optional<page::PageScope> scope_;
};

// A work folder of its own for one test, set as the program's work folder while it lives.
class TempWorkFolder {
 public:
  TempWorkFolder() { toolkit::setWorkFolder(folder.path()); }
  ~TempWorkFolder() { toolkit::setWorkFolder(""); }
  TempWorkFolder(const TempWorkFolder&) = delete;
  TempWorkFolder& operator=(const TempWorkFolder&) = delete;

  // path() + "/" + rel ("" gives the folder itself).
  std::string physical(const std::string& rel = "") const { return rel.empty() ? folder.path() : folder / rel; }
  // Every file below the folder (relative paths), sorted; folders left empty do not count.
  std::vector<std::string> files() const {
    std::vector<std::string> out;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(folder.path(), ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
      if (!it->is_directory()) out.push_back(std::filesystem::relative(it->path(), folder.path()).string());
    std::sort(out.begin(), out.end());
    return out;
  }

  TempFolder folder;
};

}  // namespace tv::test
