// The file transfer of a capture, shared by the kinds that download (software, media): the
// live progress display streamed into the run page, the download of one address through
// Downloader, the rotating extraction folders and the hand-off of an archive to RedoZipFile.
//
// The run page carries these elements, written earlier and changed by the scripts below:
//   txt1      (span) the heading: the outcome of the capture or of FileDownload
//   txt2      (span) the outcome's detail; FileDownload: the formatted file size
//   txt3      (span) the size line: the formatted size of the file being downloaded
//   txt5      (span) empty, below the block
//   showaddre (span) the address actually downloaded, then the re-pack outcome
//   Proess1   (span) the speed line, in the speed colour; Proess2 (span) beside it, blue
//   tablePros (table) the bar, 0 to 400 pixels wide
// Every script is written into the page's Response and flushed at once, so a browser sees
// the bar move while the file is read. The same progress goes, as data, to the thread's run
// observer (capture_result.h) when one watches.
// Every value a script carries (addresses, speed text, the transfer's and the re-packer's
// messages) is escaped for the HTML inside a JavaScript string (collect::scriptHtml): the
// remote side names the address and the file, so it must not be able to bring markup.
//   collect::FileTransfer transfer;               // one per collection object
//   transfer.look = {isProgress, Space, "#384780", "#0650D2", "#FFFFFF", "red"};
//   write(collect::progressBarMarkup(transfer.look) + collect::barWidthShim());
//   DownloadResult r = transfer.download(settings);  // scripts stream while it reads
//   if (r.ok && repack) RepackResult p = transfer.repack(tk, repackSettings, r.savedPath, folder, temp);
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace tv::transfer {
class Downloader;
}
namespace tv::archive {
class RedoZipFile;
}
namespace tv::toolkit {
class VBProcess;
}

namespace tv::collect {

// How the progress of a transfer is drawn: the object's isProgress, Space and colours.
struct ProgressLook {
  int16_t isProgress = 0;  // 0 nothing, 1 speed line, 2 bar, 3 speed line and bar
  int16_t Space = 3;       // progress is written on every Space-th event (below 1: every event)
  std::string ProsBorder = "#384780";
  std::string ProsColor = "#0650D2";
  std::string ProsBack = "#FFFFFF";
  std::string SpeedColor = "red";

  bool speedLine() const { return isProgress == 1 || isProgress == 3; }
  bool bar() const { return isProgress == 2 || isProgress == 3; }
};

// ---- markup and scripts of the progress display ---------------------------------------------
// The bar (WriteProgressBar's text): seven lines, each ended by CR LF; the caller flushes.
std::string progressBarMarkup(const ProgressLook& look);
// Written right after the bar: the width scripts set a bare number of pixels, which a page
// in standards mode ignores; this keeps them working by adding the unit. CR LF after.
std::string barWidthShim();
// The spans Proess1 (in SpeedColor) and Proess2 (blue), with no line break.
std::string speedSpans(const ProgressLook& look);
// "<script>" + element + ".innerHTML=""<size>"";</script>" with FormatFileSize(total); no line break.
std::string sizeScript(std::string_view element, int64_t total);
// The showaddre link to the address actually fetched; no line break. An address that is
// not http, https, ftp or mms is shown without a link.
std::string addressScript(std::string_view downFileUrl);
// The transfer's speed text as a rate: below 1 KB/s the transfer gives a bare byte count
// ("936 bytes"), which gets the "(.../s)" form of the faster speeds ("(936 bytes/s)");
// any other text is kept.
std::string speedPerSecond(std::string_view speed);
// The speed line: bytes received ("###,###"), the speed text and the total bytes; CR LF after.
std::string speedScript(int64_t received, std::string_view speed, int64_t total);
// The bar at width pixels; CR LF after.
std::string barScript(int32_t width);
// The bar full (width 400) once the whole file arrived; CR LF after.
std::string barCompleteScript();
// A failed download of a capture: txt1 = headline ("软件下载失败", "文件下载失败"), txt2 the reason in blue.
std::string downloadFailedScript(std::string_view headline, std::string_view reason);
// The re-pack's outcome in showaddre.
std::string repackDoneScript();
std::string repackFailedScript(std::string_view reason);
// The note on a file the re-packer leaves as it came by design (a type it does not handle,
// an archive under the least size): not a failure, so not in red.
std::string repackLeftAloneScript(std::string_view note);
// FileDownload's outcome in txt1.
std::string fileDownloadDoneScript();
std::string fileDownloadFailedScript(std::string_view reason);

// The bar width of event `counter`: the whole part of counter ÷ (total ÷ block) × 400, held
// within 0..400; -1 when total or block is 0 (no width can be told, none is written).
int32_t barWidth(int64_t counter, int64_t total, int64_t block);

// ---- the FilePrefix setting's "@NULL" form ---------------------------------------------------
// True when the setting names a prefix for downloaded files: not empty and not "@NULL…"
// (any letter case).
bool prefixesDownload(std::string_view filePrefix);
// The folder name handed to the re-packer: the setting trimmed, without a leading "@NULL"
// (any letter case).
std::string repackPrefix(std::string_view filePrefix);

// ---- the rotating extraction folders ---------------------------------------------------------
// The next one of Session("tmpDirCount") (raised by 1, an empty value counting as 0, back to
// 1 past maxCount): unzipPath + "temp" + n, + "_" + itemId when useItemPath. A site path,
// not created; the re-pack unpacks into its counterpart below the work folder, outside the
// served tree (toolkit::workPathOf). Without a Session the count starts at 1 every call.
std::string GetTempDirectory(std::string_view unzipPath, int32_t maxCount, bool useItemPath, int32_t itemId);

// ---- one download -------------------------------------------------------------------------------
// What a kind hands to Downloader, in the order it is handed over.
struct DownloadSettings {
  std::string url;            // trimmed before use
  std::string folder;         // physical target folder (ends in "/")
  std::string saveFile;       // full physical target file; "" lets Downloader name it
  bool unseal = true;         // UnsealDown: downloading permitted
  std::string referer;        // ReferHost
  std::string cookie;         // setCookie, when not empty
  std::string allowExt;       // InceptExt as the settings store it ("|"-separated); "" keeps the default
  bool setAllowExt = true;    // false keeps Downloader's default list
  bool setFilterName = false; // hand filterName over
  std::string filterName;     // FilterName, trimmed
  int32_t maxSizeKB = 0;      // MaxSize in KB; 0 no limit of its own
  bool setLeastSize = false;  // hand leastSize over (else Downloader's 100 bytes)
  int64_t leastSize = 100;    // bytes
  bool setAutoRename = true;
  int16_t autoRename = 0;
  // Never replace a file of the folder (another row may store it): a taken name gives way to
  // a free one, which fileName then names. FileDownload writes where the host page asks.
  bool keepExisting = true;
  bool plusPrefix = false;    // PlusPrefix
  std::string filePrefix;     // FilePrefix when not empty (trimmed)
  std::string fileSuffix;     // FileSuffix when not empty (trimmed)
  // The size element of the header script: "txt3" (capture) or "txt2" (FileDownload).
  std::string sizeElement = "txt3";
  bool showAddress = true;    // write the showaddre script after the size script
  // The failure script: the capture's (headline in txt1, reason in txt2) or FileDownload's.
  enum class Failure { Capture, FileDownload } failure = Failure::Capture;
  std::string failedHeadline = "软件下载失败";
  // The title of the settings page that sets allowExt: a type refusal then names the allowed
  // types and that page, so the administrator knows where to add one.
  std::string settingsPage;
};

struct DownloadResult {
  bool ok = false;
  std::string fileName;   // GenFileName: the written file's name
  std::string savedPath;  // the full physical path written
  int64_t total = 0;      // FileSize the transfer reported
  int64_t received = 0;   // bytes written (the file's size once it is in)
  std::string description;  // Downloader's message on a failure
};

// ---- the hand-off to the re-packer ---------------------------------------------------------------
// The settings a kind hands to RedoZipFile; paths are site or physical paths, mapped here.
struct RepackSettings {
  bool Synchro = true;
  bool LockedRAR = true;
  std::string UnzipPass;
  bool ZipSwitch = false;       // UpdateZip = True when set
  std::string strLeachName;     // FilterName, trimmed
  std::string FilePrefix;       // the setting as stored ("@NULL…" handled here)
  int16_t ZipMode = 0;          // 0 RAR, else zip
  int32_t ZipTimeout = 1000;
  std::string AllowFileExt;     // InceptFile, trimmed
  int32_t MaxZipsize = 0;       // KB
  int32_t LeastSize = 100;      // bytes
  std::string RarNoteFile;      // comment file; "" none
  std::string WinRarPath;       // archiver folder; "" the PATH
  std::string ReadmePath;
  std::string ReadmeFile;
  std::string RemoveFile;
};

struct RepackResult {
  bool repacked = false;    // the re-pack succeeded
  std::string fileName;     // the file stored: the new archive, or the downloaded file kept (its name in the folder)
  bool stored = false;      // fileName lies in the target folder
  int32_t newFileSizeKB = 0;  // the new archive's size (0 when it failed)
  std::string description;    // the re-packer's reason when it failed
  int32_t errCode = 0;        // the re-packer's ErrCode when it failed (8: not a type it handles)
  // Not re-packed by design and stored as it came: a type the re-packer does not handle, or
  // an archive smaller than the least size. note says which, for the page and the run.
  bool leftAlone = false;
  std::string note;
};

// The transfer state of one collection object: its current Downloader (whose GetData events
// reach FileDown_GetData), its re-packer (created on first use and reused), the total size of
// the current transfer and the event counter (from 0 at creation, never reset).
class FileTransfer {
 public:
  FileTransfer();
  ~FileTransfer();
  FileTransfer(const FileTransfer&) = delete;
  FileTransfer& operator=(const FileTransfer&) = delete;

  ProgressLook look;

  // The GetData handler: with isProgress 0 nothing (not even counting); on every Space-th
  // event the speed line and/or the bar width, flushed; the full bar once Progress reached
  // the total; then the counter grows.
  void FileDown_GetData(int32_t Progress, int32_t Ret, const std::string& sSpeed);

  // Downloads one address: a new Downloader becomes the current transfer, gets the settings,
  // Execute; the size script (and address script) is written and flushed; StartDownLoad,
  // with the progress scripts streaming. A failure writes the failure script with the
  // transfer's Description. Never throws.
  DownloadResult download(const DownloadSettings& s);

  // Re-packs the downloaded file (physical path) into targetFolder (physical, ends in "/"),
  // working in the counterpart of tempFolder (a site path from GetTempDirectory) below the
  // work folder, outside the served tree, emptied before and after. Success writes the done
  // script and gives the new archive's name; failure writes the reason and moves the
  // downloaded file into targetFolder under its own name. A file left alone by design
  // (leftAlone) is moved the same way and gets the note, not the failure's reason. Neither replaces a file already in
  // targetFolder: a taken name gives way to a free one, which fileName names. Never throws.
  RepackResult repack(toolkit::VBProcess& tk, const RepackSettings& s, const std::string& downloaded,
                      const std::string& targetFolder, const std::string& tempFolder);

  // FileDownload for host pages: url to the file fromPath (site path), drawing with the mode
  // blnPross; the txt2 size script, then the txt1 outcome. Returns the physical path written,
  // or "". cookie is handed over when not empty; total() is the size the transfer reported.
  std::string FileDownload(toolkit::VBProcess& tk, const std::string& url, const std::string& fromPath,
                           int16_t blnPross, int64_t mvarLeast, const std::string& strHost, const std::string& cookie);

  // The address url finally leads to (redirects followed, nothing downloaded) and the size
  // reported there, through a Downloader of its own (DownAddress); "" and 0 on any failure.
  struct ResolvedAddress {
    std::string address;
    int64_t size = 0;
  };
  static ResolvedAddress resolveAddress(const std::string& url, const std::string& referer);

  int64_t total() const { return total_; }
  int64_t eventCount() const { return counter_; }
  // The current transfer (null before the first download).
  const std::shared_ptr<transfer::Downloader>& current() const { return downloader_; }

 private:
  void replaceDownloader();

  std::shared_ptr<transfer::Downloader> downloader_;
  std::shared_ptr<archive::RedoZipFile> repacker_;
  int64_t total_ = 0;
  int64_t counter_ = 0;
};

}  // namespace tv::collect
