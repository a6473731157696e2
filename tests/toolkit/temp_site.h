// A site for toolkit tests: a temporary site root served by the in-memory host, entered as
// this thread's current page, with the current page at /admin/Admin_ArticleGather.asp.
#pragma once

#include <memory>
#include <optional>

#include "host/context.h"
#include "platform/fs/fs.h"
#include "platform/pagehost/memory_host.h"
#include "support/temp_folder.h"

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

}  // namespace tv::test
