// SoftCollection::CaptureSoftPage: one software page of a run — its fields, the progress
// block, the repeat rule, the download and re-pack, and the QX_SoftList row with its
// QX_DownAddress row, written together with the class counters.
#include "collect/common/page_text.h"
#include "collect/common/picture_type.h"
#include "collect/common/run_protocol.h"
#include "collect/common/save_tail.h"
#include "collect/soft/soft_addresses.h"
#include "collect/soft/soft_collection.h"
#include "collect/soft/soft_page.h"
#include "collect/soft/soft_row.h"
#include "collect/common/category.h"
#include "host/messages.h"
#include "platform/automation/convert.h"
#include "platform/db/db.h"
#include "platform/pagehost/pagehost.h"
#include "platform/text/strings.h"
#include "toolkit/sanitize.h"
#include "toolkit/vbprocess.h"

namespace tv::soft {

using text::Trim;

namespace {

std::string label(const std::string& text) { return "<strong><font color=blue>" + text + "</font></strong>"; }

}  // namespace

std::string SoftCollection::resolveSoftClass(const Software& s, int32_t& classId, std::string& classFolder) {
  auto& tk = toolkit();
  if (AutoClass < 1) {
    classId = ClassID;
    std::string folder;
    if (!collect::IsLeafClass(tk, ChannelID, ClassID, &folder))
      return "<li>分类ID错误！可能这个分类是外部连接。</li><li>请编辑采集项目重新选择分类。</li>";
    if (PathForm > 7) classFolder = folder;
    return "";
  }
  classId = collect::GetClassID(tk, ChannelID, Trim(s.parent2), Trim(s.child2), &classFolder);
  if (classId == 0)
    return "<li>自动获取分类错误！可能这个分类是外部连接。</li><li>目标类别：" + toolkit::EscapeMarkup(s.parent) + " / " +
           toolkit::EscapeMarkup(s.child) + " </li><li>当前类别：" + toolkit::EscapeMarkup(s.parent2) + " / " +
           toolkit::EscapeMarkup(s.child2) + " </li>";
  return "";
}

std::string SoftCollection::saveThumbnail(const std::string& address) {
  auto& tk = toolkit();
  if (address.empty()) return "";
  // Picture types only: a "thumbnail" kept as .html or .svg would be a page of the site
  // running the remote side's script.
  const std::string ext = collect::pictureExtension(address);
  if (ext.empty()) {
    tk.RefusedFiles.push_back({address, std::string(collect::kNotAPictureType)});
    return "";
  }
  try {
    const std::string dateFolder = tk.BuildDatePath(PathForm);
    const std::string folder = tk.CheckMapPath(ChannelPath + "UploadPic/" + dateFolder, true);
    if (folder.empty()) return "";
    tk.CreatedPathEx(folder);
    const std::string name = tk.GetRndFileName(ext);
    // A name drawn twice in one second never replaces the other program's picture.
    const std::string stored = tk.SaveRemoteFileAsNew(folder, name, address);
    if (stored.empty()) return "";
    return "UploadPic/" + dateFolder + stored;
  } catch (const std::exception&) {
    return "";  // the copy failed: no thumbnail
  }
}

std::string SoftCollection::softProgressBlock(const Software& p, const std::string& realAddress, bool downloading,
                                              int32_t line, const std::string& d) {
  std::string block =
      "<p></p><br><table border=0 align=center cellpadding=3 cellspacing=1 class=TableBorder>\r\n <tr>\r\n"
      "   <th><span id=txt1>正在采集，请稍候....</span></th>\r\n </tr>\r\n <tr>\r\n"
      "   <td class=TableRow1 style=\"line-height: 20px;\">\r\n";
  const collect::ProgressLook look = progressLook();
  if (downloading && isProgress > 0) {
    const std::string nextCell = "   </td> </tr><tr>\r\n<td class=TableRow1 style=\"line-height: 20px;\">\r\n";
    if (look.bar()) block += collect::progressBarMarkup(look) + collect::barWidthShim() + nextCell;
    if (look.speedLine()) block += collect::speedSpans(look) + "\r\n" + nextCell;
  }
  auto shown = [](const std::string& v) { return toolkit::EscapeMarkup(v); };
  // The addresses come from the remote page too: a link only to a download address, and
  // escaped for the attribute in apostrophes.
  auto link = [](const std::string& url) {
    const std::string u = collect::attributeText(url);
    return collect::linkable(url) ? "<a href='" + u + "' target=_blank>" + u + "</a>" : u;
  };
  block += label("目标软件：") + "<font color=red>" + p.name + "</font><br>\r\n<span id=txt2 name=txt2 style=\"font-size:9pt;color:red\">正在采集，请稍候....</span><br>\r\n";
  block += label("软件语言：") + shown(p.language) + "<br>\r\n";
  block += label("软件类型：") + shown(p.type);
  if (AutoClass > 0) block += " / " + shown(p.parent2) + " / " + shown(p.child2);
  block += "<br>\r\n" + label("授权方式：") + shown(p.licence) + "<br>\r\n";
  block += label("运行环境：") + shown(p.runSystem) + "<br>\r\n";
  block += label("软件大小：") + "<span id=txt3 style=\"font-size:9pt\">" + std::to_string(SoftSize) + " KB</span><br>\r\n";
  block += label("更新时间：") + toText(p.updateTime) + "<br>\r\n";
  block += label("采集页面：") + link(p.url) + "<br>\r\n";
  block += label("下载连接：") + link(p.downloadAddress) + "<br>\r\n";
  // The download's scripts write the address fetched and the re-pack outcome here, so the
  // line is there whenever a file is downloaded too.
  if (TrueAddress == 1 || downloading)
    block += label("下载地址：") + "<span id=showaddre>" + (realAddress.empty() ? "" : link(realAddress)) + "</span><br>\r\n";
  block += "<span id=txt5 name=txt5 style=\"font-size:9pt;color:red\"></span>\r\n";
  block += "<br><div align=center>[<a href='?ChannelID=" + std::to_string(ChannelID) +
           "'><font color=blue>停止采集</font></a>]&nbsp;&nbsp;&nbsp;&nbsp;[<a href='?action=savenew&ChannelID=" +
           std::to_string(ChannelID) + "&page=" + std::to_string(line + 1) + "&ItemID=" + std::to_string(ItemID) +
           "&D=" + d + "'><font color=red>跳过采集</font></a>]</div>\r\n   </td>\r\n </tr>\r\n</table>\r\n";
  return block;
}

// Cuts the page at p.url into c: fields, category, thumbnail, address list, clean-up. The
// thumbnail copied here is the line's file. "" when all went, else the error-table message.
std::string SoftCollection::cutSoftware(CapturedSoftware& c, collect::CaptureResult& result) {
  auto& tk = toolkit();
  Software& p = c.page;
  SoftPage cutter(*this, PageMode::Save);
  if (!cutter.fetch(p)) return "获取远程信息出错！请确定你的远程连接代码输入无误。";
  auto resolveClass = [&](Software& s) { return resolveSoftClass(s, c.classId, c.classFolder); };
  if (std::string failure = cutter.cutFields(p, resolveClass); !failure.empty()) return failure;
  result.title = p.name;
  c.thumbnail = saveThumbnail(p.thumbnail);
  if (!c.thumbnail.empty()) result.filesWritten.push_back(tk.CheckMapPath(ChannelPath + c.thumbnail, false));
  if (std::string failure = cutter.cutAddresses(p); !failure.empty()) return failure;
  cutter.finish(p);
  result.title = p.name;
  c.hits = AllHits == 999 ? tk.GetRndHits() : AllHits;
  return "";
}

// What the phases of one capture hand on to each other.
struct SoftCapture {
  collect::CaptureStart at;
  CapturedSoftware captured;
  bool downloading = false;  // the item downloads the file (UseDownload and IsDown)
  bool testMode = false;     // UseDownload 9: everything runs, nothing is stored
  std::string realAddress;   // the resolved address shown in the progress block
  collect::StorageFolder storage;
  collect::DuplicateQuery duplicate;
  StoredAddress stored;
  std::string fileName;      // the downloaded file's name in storage.virtualFolder
};

void SoftCollection::CaptureSoftPage(const std::string& address, collect::CaptureResult& result) {
  const auto start = collect::startCapture(*this, result);
  if (!start) return;  // the request names no item; result says so
  SoftCapture run;
  run.at = *start;
  run.downloading = UseDownload > 0 && IsDown > 0;
  run.testMode = UseDownload == 9;
  // Each phase that ends the line has put why into result (and on the page where it shows).
  if (!readSoftwarePage(address, run, result)) return;
  showSoftProgress(run);
  if (!passesRepeatRule(run, result)) return;
  if (!fetchSoftFile(run, result)) return;
  localizeIntro(run, result);
  saveSoftware(run, result);
}

bool SoftCollection::readSoftwarePage(const std::string& address, SoftCapture& run, collect::CaptureResult& result) {
  Software& p = run.captured.page;
  p.url = Trim(address);
  if (text::Len(p.url) < 10) {
    result.message = "no detail address on the line";  // skipped by rule: nothing to capture
    return false;
  }
  if (std::string failure = cutSoftware(run.captured, result); !failure.empty()) {
    collect::failLine(result, failure);
    return false;
  }
  return true;
}

void SoftCollection::showSoftProgress(SoftCapture& run) {
  const Software& p = run.captured.page;
  if (TrueAddress == 1 && !run.downloading) run.realAddress = ResolveTrueAddress(p.downloadAddress, p.url);
  flush();
  write(softProgressBlock(p, run.realAddress, run.downloading, run.at.line, run.at.d));
  flush();
}

bool SoftCollection::passesRepeatRule(SoftCapture& run, collect::CaptureResult& result) {
  // Before any slow work: a page already stored is not downloaded again.
  run.duplicate = collect::duplicateQuery(*this, run.captured.page.name);
  std::string checkFailure;
  const auto decision = collect::previewRepeat(*this, run.duplicate, run.testMode, &checkFailure);
  if (!decision) {
    collect::failDuplicateCheck(*this, result, checkFailure);
    return false;
  }
  if (!decision->collected) {
    collect::reportCaptureOutcome(*this, {collect::SaveOutcome::Duplicate, ""}, result);
    return false;
  }
  return true;
}

bool SoftCollection::fetchSoftFile(SoftCapture& run, collect::CaptureResult& result) {
  auto& tk = toolkit();
  const Software& p = run.captured.page;
  // The class folder is known from the cut.
  run.storage = collect::storageFolder(tk, PathForm, run.captured.classFolder,
                                       downid > 0 ? SaveFilePath : ChannelPath + "UploadFile/");
  AddressChoice choice;
  choice.downloading = run.downloading;
  choice.TrueAddress = TrueAddress;
  choice.server = downid > 0;
  choice.DownName = DownName;
  choice.ClearAddr = ClearAddr;
  choice.ClearedStr = ClearedStr;
  choice.dateFolder = run.storage.dateFolder;
  choice.virtualFolder = run.storage.virtualFolder;
  choice.realAddress = run.realAddress;
  choice.downloadAddress = p.downloadAddress;
  choice.links = p.links;
  choice.MaxAddress = MaxAddress;
  choice.detailUrl = p.url;
  if (run.downloading) {
    const std::string folder = tk.CheckMapPath(run.storage.virtualFolder, true);
    if (folder.empty()) {
      collect::failLine(result, "保存文件的目录错误！请检查采集项目的保存目录：" +
                                    toolkit::EscapeMarkup(run.storage.virtualFolder));
      return false;
    }
    tk.CreatedPathEx(folder);
    bool ok = false;
    choice.fileName = DownloadSoftFile(p.downloadAddress, folder, p.url, ok, result);
    if (!ok) return false;  // the transfer failed the line with its message, on the page too
    run.fileName = choice.fileName;
  }
  run.stored = storedAddress(tk, choice);
  return true;
}

void SoftCollection::localizeIntro(SoftCapture& run, collect::CaptureResult& result) {
  auto& tk = toolkit();
  Software& p = run.captured.page;
  p.intro = tk.FormatContentUrl(p.intro, p.url);
  if (tk.PictureExist) {
    const std::string pictures = ChannelPath + "UploadPic/" + tk.BuildDatePath(PathForm);
    tk.CreatedPathEx(tk.CheckMapPath(pictures, true));
    p.intro = tk.RemoteToLocal(p.intro, pictures);
    for (const auto& f : text::Split(tk.PathFileName, "|"))
      if (!f.empty()) result.filesWritten.push_back(tk.CheckMapPath(ChannelPath + f, false));
  }
  // Whatever the item's filters kept, no script from the remote page reaches the site.
  p.intro = toolkit::SanitizeHtml(p.intro);
}

void SoftCollection::saveSoftware(SoftCapture& run, collect::CaptureResult& result) {
  // The row, its download-server row and the class counters together.
  CapturedSoftware& c = run.captured;
  const std::string serverName = Trim(run.stored.serverFileName);
  const bool serverRow = text::Len(run.stored.serverFileName) > 3 && downid > 0;
  c.addressField = run.stored.addressField;
  const auto saved = collect::saveCapturedRow(
      *this, run.duplicate, run.testMode, c.classId, [&](db::Recordset& rs) { writeSoftRow(rs, c); },
      [&](db::Recordset& rs, bool added) {
        if (!serverRow) return;
        const int32_t softid = toLong(rs.Field("softid"));
        if (added)
          addDownServerRow(siteConnection(), ChannelID, downid, softid, serverName);
        else
          setDownServerRow(siteConnection(), ChannelID, downid, softid, serverName);
      });
  collect::reportCaptureOutcome(*this, saved, result);
  // The address the site gives for a downloaded file: through a server its path and the
  // file's below it, else the file's own.
  const std::string publicAddress = serverRow     ? serverAddress(downid) + serverName
                                    : run.downloading ? run.storage.virtualFolder + run.fileName
                                                  : std::string();
  if (!publicAddress.empty() && saved.rowWritten) {
    write("<script>txt5.innerHTML='下载地址：<a href=\"" + collect::scriptHtml(publicAddress) + "\" target=\"_blank\">" +
          collect::scriptHtml(publicAddress) + "</a>';</script>\r\n");
    flush();
  }
}

}  // namespace tv::soft
