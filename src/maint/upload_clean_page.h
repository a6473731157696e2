// The maintenance page of the host site (Tolvamer.UploadCleanPage) that drives clsManager:
// a form to choose channel, module and upload folder; a preview of the files a cleanup would
// remove; and a confirmation that removes them. The confirmation is a POST carrying the
// session's token, refused when the browser says it comes from another site, and refused
// when the files found differ from the ones previewed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "maint/upload_cleanup.h"
#include "platform/automation/dispatch.h"
#include "maint/cls_manager.h"
#include "platform/pagehost/pagehost.h"

namespace tv::maint {

// How many names the preview lists.
inline constexpr size_t kPreviewNames = 300;
// The Session key of the page's token.
inline constexpr std::string_view kCleanTokenKey = "UploadCleanToken";

// A digest of the candidate list (folders, names and sizes), to tell at the confirmation
// whether the files are still those the administrator saw.
std::string CandidateDigest(const CleanupPlan& plan);

class UploadCleanPage : public AutomationObject<UploadCleanPage> {
 public:
  static constexpr std::string_view kClassName = "UploadCleanPage";
  static const MemberTable<UploadCleanPage>& members();

  std::string DBConnstr;    // site database
  int16_t SqlDataBase = 0;  // dialect flag

  // Writes the page the request asks for: the form, a preview (action=preview) or the
  // removal (action=delete, POST only).
  void ShowPage();

 private:
  struct Choice {
    int32_t channel = 1;
    int16_t moduleId = 1;
    std::string uploadDir = "UploadPic";
    std::string channelPath;
    std::string problem;  // why the choice cannot be used ("" when it can)
  };
  Choice ReadChoice(const page::Request& request) const;
  // Points manager at the chosen channel and folder and plans the removal.
  CleanupPlan PlanFor(clsManager& manager, const Choice& choice) const;
  void WriteForm(const Choice& choice, std::string_view message);
  void WritePreview(const Choice& choice, const CleanupPlan& plan, std::string_view notice);
  void Confirm(const Choice& choice);
  std::string SessionToken();
};

// Registers Tolvamer.UploadCleanPage.
void registerUploadCleanPage();

}  // namespace tv::maint
