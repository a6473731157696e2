// SoftCollection's file transfer: the capture's download and re-pack, FileDownload for host
// pages, the extraction folders and the real address of a link, over collect::FileTransfer
// with this object's settings.
#include "archive/redo_zip_file.h"
#include "collect/soft/soft_collection.h"
#include "platform/automation/convert.h"
#include "platform/text/strings.h"
#include "toolkit/vbprocess.h"

namespace tv::soft {

using text::Trim;

collect::ProgressLook SoftCollection::progressLook() const {
  collect::ProgressLook look;
  look.isProgress = isProgress;
  look.Space = Space;
  look.ProsBorder = ProsBorder;
  look.ProsColor = ProsColor;
  look.ProsBack = ProsBack;
  look.SpeedColor = SpeedColor;
  return look;
}

std::string SoftCollection::GetTempDirectory() {
  return collect::GetTempDirectory(UnzipPath(), MaxCount, UseItemPath, ItemID);
}

std::string SoftCollection::ResolveTrueAddress(const std::string& address, const std::string& referer) {
  const auto resolved = collect::FileTransfer::resolveAddress(address, referer);
  if (AutoSize && resolved.size > 0) SoftSize = static_cast<int32_t>(resolved.size / 1024);
  return resolved.address;
}

std::string SoftCollection::DownloadSoftFile(const std::string& address, const std::string& folder,
                                             const std::string& referer, bool& ok, collect::CaptureResult& line) {
  ok = false;
  auto& tk = toolkit();
  transfer_.look = progressLook();
  collect::DownloadSettings s;
  s.url = address;
  // Archives to re-pack land in the download folder first; the re-packer puts the result
  // into the storage folder.
  s.folder = isZipFile < 1 ? folder : tk.CheckMapPath(DownFilePath, true);
  if (isZipFile >= 1 && !s.folder.empty()) tk.CreatedPathEx(s.folder);
  s.unseal = UseDownload != 0;
  s.referer = referer;
  s.cookie = SendCookie;
  s.allowExt = AllowDownExt;
  s.setFilterName = true;
  s.filterName = strLeachName;
  s.maxSizeKB = MaxDownSize;
  s.setLeastSize = true;
  s.leastSize = LeastSize;
  s.autoRename = AutoRename;
  if (!FilePrefix.empty()) {
    s.plusPrefix = collect::prefixesDownload(FilePrefix);
    if (s.plusPrefix) s.filePrefix = Trim(FilePrefix);
  }
  s.fileSuffix = Trim(FileSuffix);
  s.sizeElement = "txt3";
  s.failedHeadline = "软件下载失败";
  s.settingsPage = ModuleName + "采集基本设置";
  const collect::DownloadResult r = transfer_.download(s);
  if (AutoSize && r.total > 0) SoftSize = static_cast<int32_t>(r.total / 1024);
  line.bytes += r.received;
  if (!r.savedPath.empty()) line.filesWritten.push_back(r.savedPath);
  if (!r.ok) {
    collect::markFailed(line, s.failedHeadline + "：" + r.description);
    return "";
  }
  if (isZipFile != 1) {
    ok = true;
    return r.fileName;
  }
  std::string name = RepackDownloadedFile(r.savedPath, folder, line);
  ok = !name.empty();
  return name;
}

std::string SoftCollection::RepackDownloadedFile(const std::string& downloaded, const std::string& folder,
                                                 collect::CaptureResult& line) {
  collect::RepackSettings s;
  s.Synchro = Synchro;
  s.LockedRAR = LockedRAR;
  s.UnzipPass = UnzipPass;
  s.ZipSwitch = ZipSwitch;
  s.strLeachName = strLeachName;
  s.FilePrefix = FilePrefix;
  s.ZipMode = ZipMode;
  s.ZipTimeout = ZipTimeout;
  s.AllowFileExt = AllowFileExt;
  s.MaxZipsize = MaxZipsize;
  s.LeastSize = LeastSize;
  s.RarNoteFile = RarNoteFile;
  s.WinRarPath = WinRarPath;
  s.ReadmePath = ReadmePath;
  s.ReadmeFile = ReadmeFile;
  s.RemoveFile = RemoveFile;
  // The rotating folders are counted per session, so runs of two items at once (collect
  // --jobs, two administrators) would empty each other's: the item's number always goes into
  // the name here, and an item has one run at a time (its run lock).
  const collect::RepackResult r = transfer_.repack(
      toolkit(), s, downloaded, folder, collect::GetTempDirectory(UnzipPath(), MaxCount, /*useItemPath=*/true, ItemID));
  if (!r.fileName.empty()) line.filesWritten.push_back(archive::RedoZipFile::CheckPath(folder) + r.fileName);
  if (AutoSize && r.newFileSizeKB > 0) SoftSize = r.newFileSizeKB;
  // A file of a type the re-packer does not handle (an installer, a .tar.gz) or an archive
  // under the least size is not re-packed by design: it is stored as it came. An archive the
  // re-packer refused or could not handle is not what the item asks to store: the line fails
  // with the re-packer's reason, and its files go.
  if (!r.repacked && r.stored && r.leftAlone) return r.fileName;
  if (!r.repacked || !r.stored) {
    collect::markFailed(line, "压缩文档处理失败：" + (r.description.empty() ? std::string("没有处理结果") : r.description));
    return "";
  }
  return r.fileName;
}

std::string SoftCollection::FileDownload(const std::string& url, const std::string& fromPath, int16_t blnPross,
                                         int32_t mvarLeast, const std::string& strHost) {
  transfer_.look = progressLook();
  isProgress = blnPross;
  const std::string written = transfer_.FileDownload(toolkit(), url, fromPath, blnPross, mvarLeast, strHost, SendCookie);
  SoftSize = static_cast<int32_t>(transfer_.total() / 1024);
  return written;
}

}  // namespace tv::soft

namespace tv::soft {

void SoftCollection::runStarting() { setSessionValue("tmpDirCount", Variant(int32_t{0})); }

}  // namespace tv::soft
