// The host site's run history page (Tolvamer.CollectRunsPage, served as
// Admin_CollectRuns.asp): the latest runs of every kind with their outcome, and one run's
// messages. It only reads; the web host's sign-in guards it like every admin page.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/automation/dispatch.h"

namespace tv::app {

class CollectRunsPage : public AutomationObject<CollectRunsPage> {
 public:
  static constexpr std::string_view kClassName = "CollectRunsPage";
  static const MemberTable<CollectRunsPage>& members();

  // How many runs the list shows.
  static constexpr int kListedRuns = 100;

  std::string ConnString;                                  // collection database
  std::string ScriptFileName = "Admin_CollectRuns.asp";    // the page's links point at it

  // Writes the list (optionally of one kind, `kind`, and item, `ItemID`), or with `RunID`
  // that run and its messages. A bad number is answered with 400, a missing run with 404.
  void ShowPage();

 private:
  void WriteList(const std::string& kind, int32_t itemId);
  void WriteRun(int32_t runId);
  void Refuse(int status, std::string_view message);
};

// Registers Tolvamer.CollectRunsPage.
void registerCollectRunsPage();

}  // namespace tv::app
