// FlashCollection (Tolvamer.FlashCollection): media (Flash) collection. The shared collection
// class (collect/common) gives it the admin dispatcher, the item list, the run stages, the
// loaders and the save tail; what is its own lives in one source file per concern:
//   flash_kind.cpp        the media kind's description
//   flash_collection.cpp  creation, the by-name member table, registration
//   flash_model.cpp       ReadFlashConfig / ReadFlashItem and their reloads, classes by name
//   show_mode.cpp         the show-mode radio group
//   come_from.cpp         ReadComeFrom, the source line's links
//   flash_capture.cpp     cutting one media page (shared by the run and the demo)
//   flash_save.cpp        one capture of a run: progress block, download, thumbnail, row
//   flash_demo.cpp        the demo display
//   flash_wizard.cpp, flash_settings.cpp   the setup wizard and the settings page
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "collect/common/content_collection.h"
#include "collect/common/file_transfer.h"
#include "platform/automation/dispatch.h"

namespace tv::db {
class Recordset;
}

namespace tv::flash {

struct FlashPage;

class FlashCollection : public AutomationObject<FlashCollection>, public collect::ContentCollection {
 public:
  static constexpr std::string_view kClassName = "FlashCollection";
  static const MemberTable<FlashCollection>& members();

  FlashCollection();
  ~FlashCollection() override;

  // ---- progress display properties (write-only by name) -----------------------------------
  std::string ProsBorder = "#384780";  // border colour of the download bar
  std::string ProsColor = "#0650D2";   // fill colour of the bar
  std::string ProsBack = "#FFFFFF";    // background colour of the bar
  std::string SpeedColor = "red";      // colour of the speed line
  int16_t Space = 3;                   // progress is written on every Space-th transfer event

  // ---- settings loaded by ReadFlashConfig besides RepeatDeal and setInterval ---------------
  int16_t UseDownload = 0;   // 0 off, 1 on, 9 download test (nothing written)
  int16_t isProgress = 0;    // 0 none, 1 speed text, 2 bar, 3 both
  int32_t MaxDownSize = 0;   // KB, 0 = no limit
  std::string AllowDownExt;  // "swf|flv|..."
  std::string FilePrefix;    // "0" = none
  std::string FileSuffix;    // "0" = none

  // ---- the media item's own fields, loaded by ReadFlashItem besides the shared ones --------
  int16_t showmode = 0;       // the player the site's pages use (ShowFlashMode)
  std::string SaveFilePath;   // folder of downloaded files below ChannelPath, ending with "/"
  int16_t AutoRename = 0;     // 1: generated names for downloaded files
  int16_t downpage = 0;       // 1: the download link sits on a separate download page

  // ---- public members (by name too) --------------------------------------------------------
  // Loads the settings through the cache (and the site configuration through the toolkit).
  void ReadFlashConfig();
  // Reads the settings row into the cache entry the toolkit has selected ("FlashConfig").
  void ReloadFlashConfig();
  // Loads one item through the cache; a random star rating when the item asks for one.
  void ReadFlashItem(const Variant& itemId);
  // Reads the item row into the cache entry the toolkit has selected ("FlashItem" + number).
  void ReloadFlashItem(const Variant& itemId);
  // The leaf class that the parent/child names designate in a channel; 0 when none. Also
  // remembers the class folder of the found class (classFolder()).
  int32_t GetClassID(int32_t chanid, const std::string& superior, const std::string& inferior);
  // Raises ShowCount and sets isUpdate on class sortid and all its ancestors.
  void ClassUpdateCount(int32_t channelId, int32_t sortid);
  // The show-mode radio group with modeid checked (showFlashMode).
  std::string ShowFlashMode(const Variant& modeid) const;
  // The source text with its addresses turned into links (readComeFrom).
  std::string ReadComeFrom(const Variant& strContent) const;

  // The folder of the class the last lookup found ("" when none).
  const std::string& classFolder() const { return classFolder_; }
  void setClassFolder(std::string folder) { classFolder_ = std::move(folder); }

  // ---- the kind's own parts of the shared class -------------------------------------------
  void readItem(int32_t itemId) override { ReadFlashItem(Variant(itemId)); }
  void captureLine(const std::string& line, collect::CaptureResult& result) override { captureMedia(line, result); }
  void ShowItemForm(bool editMode) override;  // "add" / "edit"
  void SaveStep1() override;                  // "step2"
  void SaveStep2() override;                  // "step3"
  void SaveStep3() override;                  // "step4" and "demo" (calls ShowDemo)
  void ShowConfigForm() override;             // "config"
  void SaveConfig() override;                 // "save"
  // The demo display of the current ChannelID/ItemID: cuts one media page and shows it,
  // writing, downloading and counting nothing. Called by SaveStep3 after its optional save.
  void ShowDemo();
  // One line of the list file: the detail address, optionally "|" and the list thumbnail.
  void CaptureFlashPage(const std::string& line);

 private:
  // CaptureFlashPage: one line, its outcome in result.
  void captureMedia(const std::string& line, collect::CaptureResult& result);
  // Its parts.
  void writeProgressBlock(const FlashPage& p, int32_t page, const std::string& d);
  // DownloadFlashFile: the media file of link into the physical folder, with the progress
  // drawn as the settings ask; the size in KB follows the size the server announced.
  collect::DownloadResult downloadFlashFile(FlashPage& p, const std::string& folder);
  std::string storeThumbnail(const std::string& thumbnail, const std::string& dateFolder);
  void writeFlashRow(db::Recordset& rs, const FlashPage& p, int32_t hits, const std::string& showUrl,
                     const std::string& miniature);

  std::string classFolder_;
  collect::FileTransfer transfer_;  // the current Downloader, the total size and the event counter
};

// Registers Tolvamer.FlashCollection.
void registerFlashCollection();

}  // namespace tv::flash
