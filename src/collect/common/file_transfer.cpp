// The progress display, the download of one address and the re-pack hand-off of a capture.
#include "collect/common/file_transfer.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "archive/redo_zip_file.h"
#include "collect/common/cached_row.h"
#include "collect/common/capture_result.h"
#include "collect/common/page_text.h"
#include "host/context.h"
#include "platform/automation/convert.h"
#include "platform/fs/fs.h"
#include "platform/text/strings.h"
#include "toolkit/free_name.h"
#include "toolkit/sitepath.h"
#include "toolkit/vbprocess.h"
#include "transfer/downloader.h"

namespace tv::collect {

using text::Trim;

namespace {

constexpr int32_t kBarWidth = 400;

// The re-packer's ErrCodes for a source of a type it does not handle, for one outside its
// size limits, and for one it could not unpack or that held too little.
constexpr int32_t kRepackTypeNotHandled = 8;
constexpr int32_t kRepackSizeRefused = 3;
constexpr int32_t kRepackUnpackFailed = 4;

// Writes text into the page and sends it to the browser at once.
void emit(std::string_view text) {
  auto& r = host::pageContext().Response;
  if (!r) return;
  r->Write(text);
  r->Flush();
}

// A Downloader takes the thread's Response and Server slots when it is created and empties
// them when it goes; the collection object keeps writing into the page afterwards, so the
// slots are put back as they were.
class KeepPageSlots {
 public:
  KeepPageSlots() : response_(host::pageContext().Response), server_(host::pageContext().Server) {}
  ~KeepPageSlots() {
    host::pageContext().Response = response_;
    host::pageContext().Server = server_;
  }
  KeepPageSlots(const KeepPageSlots&) = delete;
  KeepPageSlots& operator=(const KeepPageSlots&) = delete;

 private:
  std::shared_ptr<page::Response> response_;
  std::shared_ptr<page::Server> server_;
};

// "###,###": grouped digits, nothing for 0.
std::string groupedBytes(int64_t n) { return n == 0 ? std::string() : formatNumber(static_cast<double>(n), "#,##0"); }

}  // namespace

// ---- markup and scripts -------------------------------------------------------------------------

std::string progressBarMarkup(const ProgressLook& look) {
  return "<div><table width='400' align=left border=0 cellspacing=1 cellpadding=1>\r\n"
         "<tr> \r\n"
         "<td style=\"border: 1px " + look.ProsBorder + " solid ;background-color: " + look.ProsBack + ";\">\r\n"
         "<table width=0 id=tablePros name=tablePros border=0 cellspacing=0 cellpadding=0>\r\n"
         "<tr height=12><td bgcolor='" + look.ProsColor + "'>\r\n"
         "</td></tr></table></td></tr>\r\n"
         "</table><br></div>\r\n";
}

std::string barWidthShim() {
  return "<script>(function(){var t=document.getElementById('tablePros');if(!t)return;"
         "window.tablePros={style:{set width(w){var v=String(w);t.style.width=/^[0-9.]+$/.test(v)?v+'px':v;},"
         "get width(){return t.style.width;}}};})();</script>\r\n";
}

std::string speedSpans(const ProgressLook& look) {
  return "<span id=Proess1 style=\"color: " + look.SpeedColor + ";\"></span>  <span id=Proess2 style=\"color: blue;\"></span>";
}

std::string sizeScript(std::string_view element, int64_t total) {
  return "<script>" + std::string(element) + ".innerHTML=\"" +
         toolkit::VBProcess::FormatFileSize(static_cast<double>(total)) + "\";</script>";
}

// Every value below may come from the remote side (the address it redirected to, a
// message naming its file or an archive entry): each is escaped for the HTML inside the
// script's string, so it shows as text and cannot end the string or the script.
std::string addressScript(std::string_view downFileUrl) {
  const std::string u = scriptHtml(downFileUrl);
  // An address that is no download address (javascript:, data:) is shown, not linked.
  if (!linkable(downFileUrl)) return "<script>showaddre.innerHTML=\"<font color='red'>" + u + "</font>\";</script>";
  return "<script>showaddre.innerHTML=\"<a href='" + u + "' target='_blank'><font color='red'>" + u +
         "</font></a>\";</script>";
}

std::string speedPerSecond(std::string_view speed) {
  constexpr std::string_view kBytes = " bytes";
  if (!speed.ends_with(kBytes) || speed.starts_with("(")) return std::string(speed);
  const std::string_view count = speed.substr(0, speed.size() - kBytes.size());
  if (count.empty() || count.find_first_not_of("0123456789,") != std::string_view::npos) return std::string(speed);
  return "(" + std::string(speed) + "/s)";
}

std::string speedScript(int64_t received, std::string_view speed, int64_t total) {
  return "<script>Proess1.innerHTML='进度：" + groupedBytes(received) + " / 速度：" + scriptHtml(speed) +
         " / 大小：" + std::to_string(total) + "';</script>\r\n";
}

std::string barScript(int32_t width) { return "<script>tablePros.style.width=" + std::to_string(width) + ";</script>\r\n"; }

std::string barCompleteScript() { return "<script>tablePros.style.width=400;</script>\r\n"; }

std::string downloadFailedScript(std::string_view headline, std::string_view reason) {
  return "<script>txt1.innerHTML='" + scriptHtml(headline) + "';txt2.innerHTML='<font color=blue>" +
         scriptHtml(reason) + "</font>';</script>\r\n";
}

std::string repackDoneScript() {
  return "<script>showaddre.innerHTML='<font color=red>恭喜您！压缩文档处理成功。</font>';</script>\r\n";
}

std::string repackFailedScript(std::string_view reason) {
  return "<script>showaddre.innerHTML='<font color=red>" + scriptHtml(reason) + "</font>';</script>\r\n";
}

std::string repackLeftAloneScript(std::string_view note) {
  return "<script>showaddre.innerHTML='<font color=blue>" + scriptHtml(note) + "</font>';</script>\r\n";
}

std::string fileDownloadDoneScript() { return "<script>txt1.innerHTML='全部下载任务完成';</script>\r\n"; }

std::string fileDownloadFailedScript(std::string_view reason) {
  return "<script>txt1.innerHTML='软件下载失败：<font color=blue>" + scriptHtml(reason) + "</font>';</script>\r\n";
}

int32_t barWidth(int64_t counter, int64_t total, int64_t block) {
  if (total <= 0 || block <= 0) return -1;
  const double w = std::floor(static_cast<double>(counter) / (static_cast<double>(total) / static_cast<double>(block)) *
                              kBarWidth);
  return static_cast<int32_t>(std::clamp(w, 0.0, static_cast<double>(kBarWidth)));
}

// ---- FilePrefix ---------------------------------------------------------------------------------

namespace {
bool startsWithNull(std::string_view s) { return text::EqualsNoCase(text::Left(s, 5), "@NULL"); }
}  // namespace

bool prefixesDownload(std::string_view filePrefix) { return !filePrefix.empty() && !startsWithNull(filePrefix); }

std::string repackPrefix(std::string_view filePrefix) {
  std::string v(filePrefix);
  if (startsWithNull(v)) v = text::Mid(v, 6);
  return Trim(v);
}

// ---- extraction folders -------------------------------------------------------------------------

std::string GetTempDirectory(std::string_view unzipPath, int32_t maxCount, bool useItemPath, int32_t itemId) {
  auto& session = host::pageContext().Session;
  int64_t n = 1;
  if (session) {
    n = toLongOr0(session->Get("tmpDirCount")) + 1;
    if (n > maxCount) n = 1;
    session->Set("tmpDirCount", Variant(static_cast<int32_t>(n)));
  }
  std::string folder = std::string(unzipPath) + "temp" + std::to_string(n);
  if (useItemPath) folder += "_" + std::to_string(itemId);
  return folder;
}

// ---- the transfer ---------------------------------------------------------------------------------

FileTransfer::FileTransfer() = default;

FileTransfer::~FileTransfer() {
  KeepPageSlots keep;
  downloader_.reset();
}

void FileTransfer::replaceDownloader() {
  KeepPageSlots keep;
  downloader_.reset();
  downloader_ = std::make_shared<transfer::Downloader>();
  downloader_->onGetData(
      [this](int32_t progress, int32_t ret, const std::string& speed) { FileDown_GetData(progress, ret, speed); });
}

// Tells the run's observer (when one watches) where the transfer stands; the page's
// scripts carry the same numbers to the browser.
static void reportTransfer(int64_t received, int64_t total, std::string_view speed, int32_t width, bool complete) {
  RunObserver* observer = runObserver();
  if (!observer) return;
  TransferProgress t;
  t.received = received;
  t.total = total;
  t.speed = std::string(speed);
  t.barWidth = width;
  t.complete = complete;
  observer->transfer(t);
}

void FileTransfer::FileDown_GetData(int32_t Progress, int32_t Ret, const std::string& sSpeed) {
  if (look.isProgress == 0) return;
  // The empty read that ends a body of whole blocks tells nothing new: it only counts.
  if (Ret <= 0) {
    ++counter_;
    return;
  }
  const int64_t space = std::max<int64_t>(look.Space, 1);
  const std::string speed = speedPerSecond(sSpeed);
  bool wrote = false;
  std::string out;
  int32_t width = -1;
  if (counter_ % space == 0) {
    if (look.speedLine()) out += speedScript(Progress, speed, total_);
    if (look.bar()) {
      width = barWidth(counter_, total_, Ret);
      if (width >= 0) out += barScript(width);
    }
    wrote = true;
  }
  const bool complete = total_ > 0 && Progress >= total_;
  if (complete && look.bar()) {
    out += barCompleteScript();
    width = 400;
    wrote = true;
  }
  if (wrote) {
    emit(out);
    reportTransfer(Progress, total_, speed, width, complete);
  }
  ++counter_;
}

DownloadResult FileTransfer::download(const DownloadSettings& s) {
  DownloadResult r;
  try {
    replaceDownloader();
    transfer::Downloader& d = *downloader_;
    d.setUrl(Trim(s.url));
    d.Progress = look.isProgress != 0;
    d.SetSaveFilePath(s.folder);
    if (!s.saveFile.empty()) d.SaveFile = s.saveFile;
    d.UnsealDown = s.unseal;
    d.ReferHost = s.referer;
    if (!s.cookie.empty()) d.setCookie = s.cookie;
    if (s.setAllowExt) d.InceptExt = text::Replace(s.allowExt, "|", ",");
    if (s.setFilterName) d.FilterName = Trim(s.filterName);
    d.SetMaxSizeKB(s.maxSizeKB);
    if (s.setLeastSize) d.LeastSize = s.leastSize;
    if (s.setAutoRename) d.AutoRename = s.autoRename;
    d.KeepExisting = s.keepExisting;
    d.PlusPrefix = s.plusPrefix;
    if (!s.filePrefix.empty()) d.SetFilePrefix(Trim(s.filePrefix));
    if (!s.fileSuffix.empty()) d.SetFileSuffix(Trim(s.fileSuffix));

    try {
      d.Execute();
    } catch (const std::exception&) {
      // An address the transfer cannot even parse fails below, with the transfer's message.
    }
    total_ = d.FileSize;
    r.total = total_;
    std::string head = sizeScript(s.sizeElement, total_);
    if (s.showAddress) head += addressScript(d.DownFileUrl);
    emit(head);

    reportTransfer(0, total_, "", -1, false);
    if (d.StartDownLoad()) {
      r.ok = true;
      r.savedPath = d.SaveFilePathValue();
      // The name on disk: a remote name holding "%41" is written as it is, and decoding it
      // again would name a file that does not exist.
      r.fileName = fs::fileNameOf(r.savedPath);
      std::error_code unknown;
      const auto written = std::filesystem::file_size(r.savedPath, unknown);
      r.received = unknown ? total_ : static_cast<int64_t>(written);
      reportTransfer(r.received, std::max(total_, r.received), "", -1, true);
    } else {
      r.description = d.Description();
      if (d.ErrNumber == transfer::kWrongType && s.setAllowExt && !s.settingsPage.empty())
        r.description += "允许下载的文件类型有 " + text::LCase(Trim(s.allowExt)) + "，请在“" + s.settingsPage + "”中设置";
      emit(s.failure == DownloadSettings::Failure::Capture ? downloadFailedScript(s.failedHeadline, r.description)
                                                           : fileDownloadFailedScript(r.description));
    }
  } catch (const page::PageEnd&) {
    throw;
  } catch (const std::exception&) {
    // What was reached stands; the capture goes on with the result so far.
  }
  return r;
}

FileTransfer::ResolvedAddress FileTransfer::resolveAddress(const std::string& url, const std::string& referer) {
  ResolvedAddress r;
  if (Trim(url).empty()) return r;
  KeepPageSlots keep;
  try {
    transfer::Downloader d;
    d.setUrl(Trim(url));
    d.ReferHost = referer;
    r.address = d.DownAddress();
    r.size = d.FileSize;
  } catch (const page::PageEnd&) {
    throw;
  } catch (const std::exception&) {
    r = {};
  }
  return r;
}

RepackResult FileTransfer::repack(toolkit::VBProcess& tk, const RepackSettings& s, const std::string& downloaded,
                                  const std::string& targetFolder, const std::string& tempFolder) {
  RepackResult r;
  try {
    if (!repacker_) repacker_ = std::make_shared<archive::RedoZipFile>();
    archive::RedoZipFile& z = *repacker_;
    z.Synchro = s.Synchro;
    z.LockedRAR = s.LockedRAR;
    if (!s.UnzipPass.empty()) z.UnzipPass = s.UnzipPass;
    if (s.ZipSwitch) z.UpdateZip = true;
    z.FilterName = Trim(s.strLeachName);
    if (!s.FilePrefix.empty()) z.setFilePrefix(repackPrefix(s.FilePrefix));
    z.ZipMode = s.ZipMode != 0;
    z.ZipTimeout = s.ZipTimeout;
    z.InceptFile = Trim(s.AllowFileExt);
    z.MaxSize = s.MaxZipsize;
    z.LeastSize = s.LeastSize;
    // An unset path stays unset (no comment file, the archiver from PATH) instead of
    // becoming the page's own folder.
    z.ExegesisFile = s.RarNoteFile.empty() ? "" : tk.CheckMapPath(s.RarNoteFile, false);
    z.setPathProperty(z.RarPath, s.WinRarPath.empty() ? "" : tk.CheckMapPath(s.WinRarPath, true));
    z.setPathProperty(z.SavePath, targetFolder);
    // The re-packer unpacks into the counterpart of this folder below the work folder, outside
    // the served tree, and empties it before and after.
    z.setPathProperty(z.UnzipPath, tempFolder);
    // Files of one folder belong to different rows: the archive never replaces one.
    z.KeepExisting = true;
    z.setPathProperty(z.ReadmePath, s.ReadmePath.empty() ? "" : tk.CheckMapPath(s.ReadmePath, true));
    z.ReadmeFile = Trim(s.ReadmeFile);
    z.setRemoveFile(s.RemoveFile);

    if (z.RehandleFile(downloaded)) {
      r.repacked = true;
      r.stored = true;
      r.fileName = z.NewFileName;
      r.newFileSizeKB = z.NewFileSize;
      emit(repackDoneScript());
    } else {
      r.description = z.Description();
      r.errCode = z.ErrCode;
      // Two refusals are the re-packer working as set, not a fault: a type it is not set to
      // handle (an installer, a .tar.gz) and an archive under the least size. The file is
      // stored as it came and the page says so in those words.
      std::error_code sizeError;
      const auto size = std::filesystem::file_size(downloaded, sizeError);
      if (z.ErrCode == kRepackTypeNotHandled) {
        r.leftAlone = true;
        r.note = "未重新打包：此文件类型不在处理之列（允许处理的文件类型有 " + text::LCase(Trim(s.AllowFileExt)) +
                 "），已按原样保存";
      } else if (z.ErrCode == kRepackSizeRefused && !sizeError && static_cast<int64_t>(size) < s.LeastSize) {
        r.leftAlone = true;
        r.note = "未重新打包：文件只有 " + std::to_string(size) + " 字节，小于处理下限 " + std::to_string(s.LeastSize) +
                 " 字节，已按原样保存";
      } else if (z.ErrCode == kRepackUnpackFailed && z.refusedContentBytes() > 0) {
        r.leftAlone = true;
        r.note = "未重新打包：解压后的内容只有 " + std::to_string(z.refusedContentBytes()) + " 字节，已按原样保存";
      }
      emit(r.leftAlone ? repackLeftAloneScript(r.note) : repackFailedScript(r.description));
      // The downloaded file is kept as the software's file, moved into the folder under its
      // own name or, when another file has that name, under a free one.
      const std::string name = downloaded.substr(downloaded.rfind('/') + 1);
      const std::string folder = archive::RedoZipFile::CheckPath(targetFolder);
      r.fileName = name;
      if (folder + name == downloaded) {
        r.stored = true;
      } else if (std::string moved = toolkit::moveUnderFreeName(downloaded, folder, name); !moved.empty()) {
        r.fileName = moved;
        r.stored = true;
      }
    }
    // The emptied extraction folder goes too; one another request is using stays.
    if (const std::string work = toolkit::workPathOf(tempFolder); !work.empty()) {
      std::error_code ignored;
      std::filesystem::remove(work, ignored);
    }
  } catch (const page::PageEnd&) {
    throw;
  } catch (const std::exception&) {
    // The result so far stands.
  }
  return r;
}

std::string FileTransfer::FileDownload(toolkit::VBProcess& tk, const std::string& url, const std::string& fromPath,
                                       int16_t blnPross, int64_t mvarLeast, const std::string& strHost,
                                       const std::string& cookie) {
  try {
    const std::string target = tk.CheckMapPath(fromPath, false);
    if (target.empty()) return "";
    look.isProgress = blnPross;
    DownloadSettings s;
    s.url = url;
    s.folder = target.substr(0, target.rfind('/') + 1);
    s.saveFile = target;
    s.cookie = cookie;
    s.unseal = true;
    s.referer = strHost;
    s.setAllowExt = false;
    s.maxSizeKB = 0;
    s.setLeastSize = true;
    s.leastSize = mvarLeast;
    s.setAutoRename = false;
    s.keepExisting = false;  // the host page names the file it wants written
    s.sizeElement = "txt2";
    s.showAddress = false;
    s.failure = DownloadSettings::Failure::FileDownload;
    const DownloadResult r = download(s);
    if (!r.ok) return "";
    emit(fileDownloadDoneScript());
    return r.savedPath;
  } catch (const page::PageEnd&) {
    throw;
  } catch (const std::exception&) {
    return "";
  }
}

}  // namespace tv::collect
