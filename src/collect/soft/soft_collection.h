// SoftCollection (Tolvamer.SoftCollection): software collection. The shared collection class
// (collect/common) gives it the admin dispatcher, the item list, the run stages, the loaders
// and the save tail; what is its own lives in one source file per concern:
//   soft_kind.cpp        the software kind's description
//   soft_collection.cpp  creation, the properties, the by-name member table, registration
//   soft_model.cpp       ReadSoftConfig / ReadSoftItem and their reloads, ReplaceSoftType
//   soft_page.cpp        cutting the fields and the address list of one software page
//                        (shared by the run's capture and the demo)
//   soft_servers.cpp     the download-server select of step 1
//   soft_addresses.cpp   the address list, the download address and how a row records it
//   soft_transfer.cpp    the file download, the re-pack and the extraction folders
//   soft_capture.cpp     the run's capture of one list line, soft_row.cpp its QX_SoftList row
//                        (soft_row.h what the row is made of)
//   soft_demo.cpp        the demo display
//   soft_wizard.cpp, soft_settings.cpp   the setup wizard and the settings page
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

namespace tv::soft {

struct CapturedSoftware;
struct SoftCapture;
struct Software;

class SoftCollection : public AutomationObject<SoftCollection>, public collect::ContentCollection {
 public:
  static constexpr std::string_view kClassName = "SoftCollection";
  static const MemberTable<SoftCollection>& members();

  SoftCollection();
  ~SoftCollection() override;

  // ---- properties the host page sets (by name too); defaults as created -------------------
  int32_t SoftSize = 0;          // KB of the software being captured; also readable by name
  std::string SendCookie;        // cookie handed to the file transfer when not empty
  int16_t MaxCount = 20;         // rotating temporary extraction folders
  std::string ClearedStr;        // "|"-separated texts removed from a stored server file name
  bool ClearAddr = false;        // strip remote addresses stored as server file names
  std::string ReplaceType;       // type replacement list ("from|to$$$..."), used when longer than 3
  bool ClassNameType = false;    // the type comes from the captured class name
  bool AutoSize = true;          // the downloaded (or re-packed) file's size replaces the captured one
  bool UseItemPath = false;      // the ItemID goes into the temporary folder name
  bool LockedRAR = true;         // lock re-packed RAR archives
  std::string UnzipPass;         // password for RAR extraction
  bool Synchro = true;           // re-pack in synchronising mode
  std::string ProsBorder = "#384780";  // progress bar: border, fill and background colours
  std::string ProsColor = "#0650D2";
  std::string ProsBack = "#FFFFFF";
  std::string SpeedColor = "red";      // colour of the speed line
  int16_t Space = 3;             // progress is drawn on every Space-th transfer event
  std::string DownName = "点击此处下载";  // caption of stored download links; "*" = the link's number
  int32_t LeastSize = 100;       // smallest accepted file, handed to the transfer and the re-packer
  // The host's switch for archive handling. While false the settings page neither shows nor
  // saves the archive settings, isZipFile reads as 0 and the item's archive fields are ignored.
  bool ZipSwitch = false;

  // Base of the temporary extraction folders, always ending in "/" ("UpzipFile/").
  const std::string& UnzipPath() const { return unzipPath_; }
  // Ignores an empty value; otherwise "\" becomes "/", blanks are trimmed and a missing
  // trailing "/" is added.
  void setUnzipPath(const std::string& value);
  // ZipSwitch from the host page's text ("True", "False", a number), as the platform converts.
  void setZipSwitch(const Variant& value);

  // ---- settings loaded by ReadSoftConfig besides RepeatDeal and setInterval (0 / empty before)
  int16_t UseDownload = 0;   // 0 off, 1 on, 9 download test (nothing written)
  int16_t isProgress = 0;    // 0 none, 1 speed text, 2 bar, 3 both
  int16_t TrueAddress = 0;   // 1: resolve and show the real download address
  int32_t MaxDownSize = 0;   // KB, 0 no limit
  std::string AllowDownExt;  // "zip|rar|..."
  std::string FilePrefix;    // "0" = none
  std::string FileSuffix;    // "0" = none
  int16_t isZipFile = 0;     // 1: re-pack downloaded archives (0 whenever ZipSwitch is off)
  int16_t ZipMode = 0;       // 0 RAR, 1 zip
  int32_t ZipTimeout = 0;    // ms after each re-pack
  int32_t MaxZipsize = 0;    // KB, 0 no limit
  std::string AllowFileExt;
  std::string WinRarPath;
  std::string DownFilePath;
  std::string ReadmePath;
  std::string ReadmeFile;    // "|"-separated names
  std::string RarNoteFile;

  // ---- the software item's own fields, loaded by ReadSoftItem besides the shared ones -------
  int32_t downid = 0;        // download server (a root of QX_DownServer), 0 none
  int16_t MaxAddress = 0;    // download address number 0-9
  std::string SaveFilePath;  // folder of downloads when a server is used
  int16_t AutoRename = 0;
  int16_t downpage = 0;      // 1: the links lead to a separate download page
  std::string RemoveFile;    // "|"-separated junk removed from re-packed archives (kept when Null)
  std::string strLeachName;  // "|"-separated texts removed from file names (empty while ZipSwitch is off)

  // ---- public members (by name too) --------------------------------------------------------
  // Reads the settings row into the cache entry the toolkit has selected ("SoftConfig").
  void ReloadSoftConfig();
  // Loads the settings through the cache (and the site configuration through the toolkit).
  void ReadSoftConfig();
  // Reads the item row into the cache entry the toolkit has selected ("SoftItem" + number).
  void ReloadSoftItem(const Variant& itemId);
  // Loads one item through the cache; a random star rating when the item asks for one.
  void ReadSoftItem(const Variant& itemId);
  // Applies the "from|to" entries of ReplaceList ("$$$"-joined) in order and trims; entries of
  // two characters or fewer and entries without "|" are skipped; a list of two characters or
  // fewer leaves strType trimmed.
  static std::string ReplaceSoftType(const std::string& strType, const std::string& ReplaceList);
  // Writes the select `downid`: "↓请选择下载服务器↓" (value 0), the channel's server roots (value
  // rootid, selected when it equals intdownid), then "不使用下载服务器" (value 0).
  void SelDownServer(const Variant& intdownid);
  // The same select as text.
  std::string downServerSelect(const Variant& intdownid);
  // The path of the channel's download server rootid ("" when there is none).
  std::string serverAddress(int32_t rootid);
  // One line per download server of the channel: its name and the address a file stored
  // through it gets, for the wizard.
  std::string downServerAddresses();

  // ---- downloads and download servers (soft_transfer.cpp, soft_addresses.cpp) -----------------
  // The next temporary extraction folder of the Session (a site path, not created).
  std::string GetTempDirectory();
  // Downloads url to the file fromPath (a site path), drawing progress with mode blnPross into
  // the host page's elements txt1, txt2, Proess1 and tablePros; the physical path written, or "".
  std::string FileDownload(const std::string& url, const std::string& fromPath, int16_t blnPross = 0,
                           int32_t mvarLeast = 100, const std::string& strHost = "");
  // Adds the QX_DownAddress row of software softid (server downid, file softname) unless the
  // channel already has one for it; nothing for a blank name or a zero id.
  void AddDownServer(const Variant& channelId, const Variant& downidValue, const Variant& softid,
                     const Variant& softname);
  // The transfer state (current Downloader, event counter, total size, re-packer).
  collect::FileTransfer& fileTransfer() { return transfer_; }

  // ---- the kind's own parts of the shared class -------------------------------------------
  void readItem(int32_t itemId) override { ReadSoftItem(Variant(itemId)); }
  void runStarting() override;
  void captureLine(const std::string& line, collect::CaptureResult& result) override { CaptureSoftPage(line, result); }
  void ShowItemForm(bool editMode) override;  // "add" / "edit"
  void SaveStep1() override;                  // "step2"
  void SaveStep2() override;                  // "step3"
  void SaveStep3() override;                  // "step4" and "demo" (calls ShowDemo)
  void ShowConfigForm() override;             // "config"
  void SaveConfig() override;                 // "save"
  // The demo display of the current ChannelID/ItemID: cuts one software page and shows it,
  // writing, downloading and counting nothing. Called by SaveStep3 after its optional save.
  void ShowDemo();

  // The links of a separate download page joined by "|||", each made absolute against that
  // page; "" when the page, its region or its links cannot be had or a marker is unset.
  std::string FollowDownloadPage(const std::string& address, const std::string& p30, const std::string& p31,
                                 const std::string& p32, const std::string& p33, const std::string& charset);

 private:
  // One capture request of a run on one list line (the run's capture, soft_capture.cpp),
  // its outcome in result.
  void CaptureSoftPage(const std::string& address, collect::CaptureResult& result);
  // Its phases, in order. Those that return bool return false when the line ends there,
  // with why in result (and on the page where the browser shows it):
  //   readSoftwarePage  the detail address (none: skipped) and the cut page (cutSoftware);
  //   showSoftProgress  the progress block, with the real address resolved when it shows one;
  //   passesRepeatRule  the repeat rule, before any slow work (a duplicate ends the line
  //                     skipped, a failed check fails it);
  //   fetchSoftFile     the storage folder, the download when the item downloads, and the
  //                     address to store;
  //   localizeIntro     the introduction's addresses and pictures, cleaned of scripts;
  //   saveSoftware      the row, its download-server row and the counters; the outcome shown.
  bool readSoftwarePage(const std::string& address, SoftCapture& run, collect::CaptureResult& result);
  void showSoftProgress(SoftCapture& run);
  bool passesRepeatRule(SoftCapture& run, collect::CaptureResult& result);
  bool fetchSoftFile(SoftCapture& run, collect::CaptureResult& result);
  void localizeIntro(SoftCapture& run, collect::CaptureResult& result);
  void saveSoftware(SoftCapture& run, collect::CaptureResult& result);
  // Cutting the page (the thumbnail copied is the line's file; "" or the error-table
  // message), and the progress block.
  std::string cutSoftware(CapturedSoftware& c, collect::CaptureResult& result);
  std::string softProgressBlock(const Software& p, const std::string& realAddress, bool downloading, int32_t line,
                                const std::string& d);
  // The real address of a link (ResolveTrueAddress); with AutoSize its size sets SoftSize.
  std::string ResolveTrueAddress(const std::string& address, const std::string& referer);
  // Downloads address into the physical folder (through DownFilePath and the re-packer when
  // archives are re-packed); the stored file's name, "" with ok false on a failure, which
  // fails line with the transfer's or the re-packer's message. Files written are listed in line.
  std::string DownloadSoftFile(const std::string& address, const std::string& folder, const std::string& referer,
                               bool& ok, collect::CaptureResult& line);
  // Re-packs the downloaded file into the physical folder; the name of the file stored
  // there, "" when the re-pack failed or refused the archive (line failed with its reason).
  std::string RepackDownloadedFile(const std::string& downloaded, const std::string& folder,
                                   collect::CaptureResult& line);
  // Sets the QX_SoftList columns of a captured page, in table order (soft_row.cpp).
  void writeSoftRow(db::Recordset& rs, const CapturedSoftware& c);
  // The category of a page being captured (the item's, or found from the cut names), with
  // its folder; "" when found, else the error-table message.
  std::string resolveSoftClass(const Software& s, int32_t& classId, std::string& classFolder);
  // Copies the thumbnail at address into the channel's dated picture folder; the stored
  // value, or "" when there is none, it is no picture type (collect::pictureExtension) or
  // the copy failed.
  std::string saveThumbnail(const std::string& address);
  // The progress look of this object's settings.
  collect::ProgressLook progressLook() const;

  std::string unzipPath_ = "UpzipFile/";
  collect::FileTransfer transfer_;
};

// Registers Tolvamer.SoftCollection.
void registerSoftCollection();

}  // namespace tv::soft
