// clsManager (Tolvamer.clsManager): removes the files of a channel's upload folder that no
// content row mentions any more. Host pages set the properties and call DelUselessFile;
// the maintenance page and the clean-uploads command use the plan and the removal apart.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "maint/upload_cleanup.h"
#include "platform/automation/dispatch.h"

namespace tv::toolkit {
class VBProcess;
}

namespace tv::maint {

class clsManager : public AutomationObject<clsManager> {
 public:
  static constexpr std::string_view kClassName = "clsManager";
  static const MemberTable<clsManager>& members();

  clsManager();   // takes the five page objects; Channel 1, ModuleID 1, SqlDataBase 0
  ~clsManager();  // empties the page slots, releases the toolkit, closes the site connection

  std::string DBConnstr;    // site database
  int16_t SqlDataBase = 0;  // dialect flag handed to the toolkit
  int16_t ModuleID = 1;     // content module of the channel
  int32_t Channel = 1;      // channel number
  std::string ChannelPath;  // site path of the channel, ending with "/"
  std::string UploadPath;   // upload folder below it, ending with "/"
  int32_t FilesCount = 0;   // unreferenced files found by the last run

  // Removes every file of the upload folder and its immediate subfolders whose name no
  // reference mentions, and sets FilesCount to their number. When the references cannot be
  // read it writes why, removes nothing and leaves FilesCount 0; a site connection that
  // cannot be opened ends the page with its message.
  void DelUselessFile();

  // What the properties and the request's UploadDir designate, with the folder mapped.
  CleanupTarget Target() const;
  // The plan of a run, removing nothing (opens the site connection as DelUselessFile does).
  CleanupPlan Plan();
  // Removes a plan's candidates (never outside the upload folder) and sets FilesCount.
  UploadRemoval Remove(const CleanupPlan& plan);

 private:
  void PrepareSite();
  std::shared_ptr<toolkit::VBProcess> toolkit_;
};

// Registers Tolvamer.clsManager.
void registerClsManager();

}  // namespace tv::maint
