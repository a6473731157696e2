// FlashCollection::CaptureFlashPage: one line of a run's list file, from the detail page to
// the QX_FlashList row: the progress block, the storage folder, the duplicate rule, the
// media download, the thumbnail copy and the row through the shared save tail.
#include "collect/common/content_collection.h"
#include "collect/common/page_text.h"
#include "collect/common/picture_type.h"
#include "collect/common/run_protocol.h"
#include "collect/common/save_tail.h"
#include "collect/flash/flash_capture.h"
#include "collect/flash/flash_collection.h"
#include "host/messages.h"
#include "platform/automation/convert.h"
#include "platform/db/db.h"
#include "platform/text/strings.h"
#include "toolkit/sanitize.h"
#include "toolkit/vbprocess.h"

namespace tv::flash {

using text::Len;
using text::Trim;
using toolkit::EscapeMarkup;

namespace {

// writeFlashRow cuts the stored showurl to at most this many characters.
constexpr long kShowUrlChars = 200;

}  // namespace

// Writes the block shown while one list line is captured, then flushes it. captureMedia calls this
// after the fields are cut but before any duplicate check or download, so the block reaches the
// browser first.
void FlashCollection::writeProgressBlock(const FlashPage& p, int32_t page, const std::string& d) {
  std::string h = "<p></p><br><table border=0 align=center cellpadding=3 cellspacing=1 class=TableBorder>";
  h += " <tr>";
  h += "   <th><span id=txt1>正在采集，请稍候....</span></th>";
  h += " </tr>";
  h += " <tr>";
  h += "   <td class=TableRow1 style=\"line-height: 20px;\">";
  // The speed and bar rows appear only when all three hold: progress display is chosen in the
  // settings, downloading is on in the settings, and the item downloads files.
  if (isProgress != 0 && UseDownload > 0 && IsDown > 0) {
    const collect::ProgressLook& look = transfer_.look;
    if (look.bar()) {
      h += collect::progressBarMarkup(look);
      h += "   </td> </tr><tr>";
      h += "<td class=TableRow1 style=\"line-height: 20px;\">";
    }
    if (look.speedLine()) {
      h += collect::speedSpans(look);
      h += "   </td> </tr><tr>";
      h += "<td class=TableRow1 style=\"line-height: 20px;\">";
    }
  }
  // The fields come from the remote page: shown as text, never as markup.
  const std::string url = EscapeMarkup(p.url), link = EscapeMarkup(p.link);
  // A link only to a download address: a javascript: or data: address is shown as text.
  auto linked = [](const std::string& address, const std::string& shown) {
    // Only an address that collect::linkable accepts becomes a link; any other address stays as
    // its escaped text.
    return collect::linkable(address) ? "<a href='" + shown + "' target=_blank>" + shown + "</a>" : shown;
  };
  h += "<strong><font color=blue>标题名称：</font></strong>";
  h += "<font color=red>" + EscapeMarkup(p.title) +
       "</font> &nbsp;&nbsp;<span id=txt2 name=txt2 style=\"font-size:9pt\">正在采集，请稍候....</span><br>";
  h += "<strong><font color=blue>作品来源：</font></strong>" + EscapeMarkup(p.source);
  h += "<br><strong><font color=blue>原 作 者：</font></strong>" + EscapeMarkup(p.author);
  if (AutoClass > 0)
    h += "<br><strong><font color=blue>作品类别：</font></strong>" + EscapeMarkup(p.parent2) + " / " +
         EscapeMarkup(p.child2);
  // sizeKB here is the size cut from the page. The download that may replace it with the
  // transferred total runs after this block is written.
  h += "<br><strong><font color=blue>文件大小：</font></strong><span id=txt3 style=\"font-size:9pt\">" +
       std::to_string(p.sizeKB) + " <b>KB</b></span><br><strong><font color=blue>更新时间：</font></strong>" +
       toTextOrEmpty(p.date);
  h += "<br><strong><font color=blue>采集页面：</font></strong>" + linked(p.url, url);
  h += "<br><strong><font color=blue>下载连接：</font></strong>" + linked(p.link, link);
  // The address the transfer actually fetched is shown here once it is known.
  h += "<br><span id=showaddre></span>";
  h += "<br><span id=txt5 name=txt5 style=\"font-size:9pt;color:red\"></span>";
  h += "<br><div align=center>";
  h += "[<a href='?ChannelID=" + std::to_string(ChannelID) + "'><font color=blue>停止采集</font></a>]&nbsp;&nbsp;&nbsp;&nbsp;";
  // The skip link starts the savenew action again at the next line number, with the same item and
  // D value, so the current line is passed over.
  h += "[<a href='?action=savenew&ChannelID=" + std::to_string(ChannelID) + "&page=" + std::to_string(page + 1) +
       "&ItemID=" + std::to_string(ItemID) + "&D=" + d + "'><font color=red>跳过采集</font></a>]</div>";
  h += "   </td>";
  h += " </tr>";
  h += "</table>";
  write(h);
  flush();
}

// Fills the transfer settings from the configuration and the item, then runs the download. A
// positive total replaces the page's size with total / 1024, rounded down; for example, 1536000
// bytes gives 1500 KB.
collect::DownloadResult FlashCollection::downloadFlashFile(FlashPage& p, const std::string& folder) {
  collect::DownloadSettings s;
  s.url = p.link;
  s.folder = toolkit().CheckMapPath(folder, true);
  // Any nonzero UseDownload turns this on, the test value 9 included.
  s.unseal = UseDownload != 0;
  s.referer = p.url;
  s.allowExt = AllowDownExt;
  s.maxSizeKB = MaxDownSize;
  s.autoRename = AutoRename;
  s.filePrefix = Trim(FilePrefix);
  s.fileSuffix = Trim(FileSuffix);
  s.failedHeadline = "文件下载失败";
  s.settingsPage = ModuleName + "采集基本设置";
  const collect::DownloadResult r = transfer_.download(s);
  if (r.total > 0) p.sizeKB = r.total / 1024;
  return r;
}

// Copies the thumbnail into UploadPic/<dateFolder> under the channel, using a random file name. It
// returns the path relative to ChannelPath, or "" in four cases: no thumbnail, an extension that
// is no picture type, a folder that does not map, or a save that gives back no name.
std::string FlashCollection::storeThumbnail(const std::string& thumbnail, const std::string& dateFolder) {
  if (Len(thumbnail) < 1) return "";
  auto& tk = toolkit();
  // Picture types only: anything else would be served from the site's own address as
  // whatever the remote side named it.
  const std::string ext = collect::pictureExtension(thumbnail);
  if (ext.empty()) {
    // The refused address is recorded on the toolkit together with the reason.
    tk.RefusedFiles.push_back({thumbnail, std::string(collect::kNotAPictureType)});
    return "";
  }
  const std::string folder = "UploadPic/" + dateFolder;
  const std::string physical = tk.CheckMapPath(ChannelPath + folder, true);
  if (physical.empty()) return "";
  tk.CreatedPathEx(physical);
  // A name drawn twice in one second never replaces another item's picture.
  const std::string stored = tk.SaveRemoteFileAsNew(physical, tk.GetRndFileName(ext), thumbnail);
  // The result is relative to the channel. captureMedia prefixes it with ChannelPath again to list
  // the file it wrote.
  return stored.empty() ? "" : folder + stored;
}

// Sets every column of the row. The counters, grade and flags start at 0, except isUpdate and
// isAccept, which start at 1. addTime takes the date that was cut or generated for the page.
void FlashCollection::writeFlashRow(db::Recordset& rs, const FlashPage& p, int32_t hits, const std::string& showUrl,
                                    const std::string& miniature) {
  auto& tk = toolkit();
  rs.SetField("ChannelID", Variant(ChannelID));
  rs.SetField("ClassID", Variant(p.classId));
  rs.SetField("SpecialID", Variant(tk.ChkNumeric(Variant(SpecialID))));
  rs.SetField("title", Variant(p.title));
  rs.SetField("ColorMode", Variant(int32_t{0}));
  rs.SetField("FontMode", Variant(int32_t{0}));
  rs.SetField("Introduce", Variant(p.intro));
  rs.SetField("Related", Variant(std::string()));
  rs.SetField("Describe", Variant(p.describe));
  rs.SetField("filesize", Variant(static_cast<int32_t>(p.sizeKB)));
  rs.SetField("Author", Variant(p.author));
  rs.SetField("ComeFrom", Variant(p.source));
  rs.SetField("star", Variant(int32_t{star}));
  rs.SetField("miniature", Variant(miniature));
  rs.SetField("UserGroup", Variant(int32_t{0}));
  rs.SetField("PointNum", Variant(int32_t{0}));
  rs.SetField("UserName", Variant(Trim(AdminName)));
  rs.SetField("addTime", p.date);
  rs.SetField("HtmlFileDate", Variant(Trim(tk.HtmlRndFileName())));
  rs.SetField("AllHits", Variant(hits));
  rs.SetField("DayHits", Variant(int32_t{0}));
  rs.SetField("WeekHits", Variant(int32_t{0}));
  rs.SetField("MonthHits", Variant(int32_t{0}));
  rs.SetField("HitsTime", Variant(now()));
  rs.SetField("grade", Variant(int32_t{0}));
  rs.SetField("showmode", Variant(tk.ChkNumeric(Variant(showmode))));
  rs.SetField("ErrCode", Variant(int32_t{0}));
  rs.SetField("isTop", Variant(int32_t{0}));
  rs.SetField("IsBest", Variant(int32_t{0}));
  rs.SetField("downid", Variant(int32_t{0}));
  rs.SetField("showurl", Variant(text::Left(showUrl, kShowUrlChars)));
  rs.SetField("DownAddress", Variant(std::string()));
  rs.SetField("isUpdate", Variant(int32_t{1}));
  rs.SetField("isAccept", Variant(int32_t{1}));
  rs.SetField("ForbidEssay", Variant(int32_t{0}));
  rs.SetField("AlphaIndex", Variant(tk.ReadAlpha(p.title)));
}

void FlashCollection::CaptureFlashPage(const std::string& line) { collect::captureOneLine(*this, line); }

void FlashCollection::captureMedia(const std::string& line, collect::CaptureResult& result) {
  auto& tk = toolkit();
  // Any line under 10 characters counts as having no detail address. The same test is repeated
  // after the split, because the trimmed part before "|" can be shorter than the whole line.
  if (Len(line) < 10) {
    result.message = "no detail address on the line";
    return;
  }
  const auto start = collect::startCapture(*this, result);
  if (!start) return;
  Encoding = Trim(Encoding);
  // The progress look is set here because writeProgressBlock reads transfer_.look.
  transfer_.look = {isProgress, Space, ProsBorder, ProsColor, ProsBack, SpeedColor};

  FlashPage p;
  const auto parts = text::Split(line, "|");
  // The line is either "detail url|list thumbnail" or the detail url alone.
  if (parts.size() >= 2) {
    p.url = Trim(parts[0]);
    p.listThumbnail = Trim(parts[1]);
  } else {
    p.url = Trim(line);
  }
  if (Len(p.url) < 10) {
    result.message = "no detail address on the line";
    return;
  }

  FlashCapture capture(*this, CaptureMode::Save);
  if (!capture.fetch(p)) return collect::failLine(result, "获取远程信息出错！请确定你的远程连接代码输入无误。");
  if (std::string failure = capture.cutFields(p); !failure.empty()) return collect::failLine(result, failure);
  capture.clean(p);
  result.title = p.title;
  // An AllHits value of 999 asks for a random starting count from GetRndHits; any other value is
  // used as it is.
  const int32_t hits = AllHits == 999 ? tk.GetRndHits() : AllHits;
  writeProgressBlock(p, start->line, start->d);

  // Where the media file goes: the item's folder, then the date or class folder.
  const collect::StorageFolder storage = collect::storageFolder(tk, PathForm, classFolder(), SaveFilePath);

  // The duplicate rule is asked before anything is fetched, so a skipped page downloads nothing.
  const collect::DuplicateQuery duplicate = collect::duplicateQuery(*this, p.title);
  // 9 is the settings page's "下载测试" choice. It is passed as the test flag both to the repeat
  // preview and to the row save.
  const bool testMode = UseDownload == 9;
  std::string checkFailure;
  const auto preview = collect::previewRepeat(*this, duplicate, testMode, &checkFailure);
  if (!preview) return collect::failDuplicateCheck(*this, result, checkFailure);
  // A page the duplicate rule does not collect is reported as a duplicate before any file is
  // fetched.
  if (!preview->collected) {
    collect::reportCaptureOutcome(*this, collect::SaveResult{collect::SaveOutcome::Duplicate, ""}, result);
    return;
  }

  std::string showUrl;
  // When downloading is off, either in the settings or for the item, showurl keeps the remote
  // link. Otherwise it becomes the stored file's path under the item's folder.
  if (UseDownload < 1 || IsDown < 1) {
    showUrl = p.link;
  } else {
    const std::string physical = tk.CheckMapPath(ChannelPath + storage.virtualFolder, true);
    if (physical.empty())
      return collect::failLine(result, "保存文件的目录错误！请检查采集项目的保存目录：" +
                                           EscapeMarkup(ChannelPath + storage.virtualFolder));
    tk.CreatedPathEx(physical);
    const collect::DownloadResult dl = downloadFlashFile(p, physical);
    // The byte count and the saved path are recorded before the ok check, so a failed download
    // still reports what reached the disk.
    result.bytes += dl.received;
    if (!dl.savedPath.empty()) result.filesWritten.push_back(dl.savedPath);
    if (!dl.ok) return collect::markFailed(result, "文件下载失败：" + dl.description);
    showUrl = storage.virtualFolder + dl.fileName;
  }
  // The thumbnail is stored whether or not the media file was downloaded, in the date folder
  // chosen for this page.
  const std::string miniature = storeThumbnail(p.thumbnail, storage.dateFolder);
  if (!miniature.empty()) result.filesWritten.push_back(tk.CheckMapPath(ChannelPath + miniature, false));

  // The row is written through the callback, using the same duplicate query the preview used.
  const auto saved = collect::saveCapturedRow(*this, duplicate, testMode, p.classId, [&](db::Recordset& rs) {
    writeFlashRow(rs, p, hits, showUrl, miniature);
  });
  collect::reportCaptureOutcome(*this, saved, result);
}

}  // namespace tv::flash
