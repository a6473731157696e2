// Cutting one media page; shared by a run's capture and the demo.
#include "collect/flash/flash_capture.h"

#include "collect/common/cached_row.h"
#include "collect/flash/flash_collection.h"
#include "platform/automation/convert.h"
#include "platform/db/db.h"
#include "platform/text/strings.h"
#include "toolkit/sanitize.h"
#include "toolkit/vbprocess.h"

namespace tv::flash {

using text::Len;
using text::Replace;
using text::Trim;

namespace {
constexpr long kMaxClassNameChars = 22;
}  // namespace

// info_ is the item's FindInfoCode after ReplaceTrim, split into a RuleList once here. Every index
// used below (0 to 32) points into it, so changing FindInfoCode later has no effect on this
// capture.
FlashCapture::FlashCapture(FlashCollection& owner, CaptureMode mode)
    : owner_(owner), mode_(mode), info_(owner.toolkit().ReplaceTrim(owner.FindInfoCode, false)) {}

bool FlashCapture::fetch(FlashPage& p) {
  auto& tk = owner_.toolkit();
  // The owner's Encoding is trimmed before the fetch, and the page goes through ReplaceTrim. The
  // empty check is the only failure fetch reports.
  p.page = tk.ReplaceTrim(tk.GetRemoteData(p.url, Trim(owner_.Encoding)), false);
  return !p.page.empty();
}

std::string FlashCapture::cut(const FlashPage& p, const std::string& start, const std::string& last) {
  return owner_.toolkit().CutFixed(p.page, start, last, false);
}

// The placeholder tags of the source, author and description markers.
std::string FlashCapture::withTags(const FlashPage& p, std::string marker, bool softType) const {
  marker = Replace(marker, "{@FlashTitle}", p.title);
  marker = Replace(marker, "{@ParentName}", p.parent);
  marker = Replace(marker, "{@ChildName}", p.child);
  // Only the description passes softType, and {@SoftType} takes p.author. The author must
  // therefore be cut before the description, as cutFields does at 245 and 246.
  if (softType) marker = Replace(marker, "{@SoftType}", p.author);
  return marker;
}

// Parent (startPos 4) or child (startPos 6) class name: cut, or fixed in the end marker.
std::string FlashCapture::className(const FlashPage& p, size_t startPos, bool child) {
  // Child markers also take {@ParentName}, so the parent (fields 4 and 5) must be cut before the
  // child (fields 6 and 7).
  auto tag = [&](std::string m) {
    m = Replace(m, "{@FlashTitle}", p.title);
    if (child) m = Replace(m, "{@ParentName}", p.parent);
    return m;
  };
  std::string name;
  // When a start marker is set, the name is cut between start and end. Otherwise the end marker
  // itself is the fixed name; for example, field 4 unset and field 5 "Games" gives "Games".
  if (info_.isSet(startPos)) {
    name = owner_.toolkit().CheckHTML(cut(p, tag(info_[startPos]), tag(info_[startPos + 1])));
  } else if (info_.isSet(startPos + 1)) {
    name = Trim(info_[startPos + 1]);
  }
  if (child && Len(name) > kMaxClassNameChars) name.clear();
  return name;
}

// Source (12), author (14) or description (16): cut with the tags, or fixed in the end marker.
std::string FlashCapture::namedValue(const FlashPage& p, size_t startPos, bool softType) {
  auto& tk = owner_.toolkit();
  std::string value;
  if (info_.isSet(startPos)) {
    value = tk.CheckHTML(
        Trim(cut(p, withTags(p, info_[startPos], softType), withTags(p, info_[startPos + 1], softType))));
  } else if (info_.isSet(startPos + 1)) {
    value = Trim(info_[startPos + 1]);
  }
  return tk.CheckNostr(Variant(value));
}

std::string FlashCapture::resolveClass(FlashPage& p) {
  auto& tk = owner_.toolkit();
  const int32_t channel = owner_.ChannelID;
  owner_.setClassFolder("");
  // AutoClass below 1 uses the item's fixed ClassID. The query accepts only a leaf (child=0) that
  // is not an external link (TurnLink=0).
  if (owner_.AutoClass < 1) {
    auto rs = tk.Execute("SELECT ClassID,rootid,depth,HtmlFileDir FROM [QX_Classify] WHERE ChannelID=" +
                         std::to_string(channel) + " And ClassID=" + std::to_string(owner_.ClassID) +
                         " And child=0 And TurnLink=0");
    if (!rs || !rs->IsOpen() || rs->Eof()) {
      if (rs && rs->IsOpen()) rs->Close();
      return "<li>分类ID错误！可能这个分类是外部连接。</li><li>请编辑采集项目重新选择分类。</li>";
    }
    p.classId = owner_.ClassID;
    if (owner_.PathForm >= 8) {
      const std::string dir = collect::toTextOrNothing(rs->Field("HtmlFileDir"));
      // The class folder is the first "/" segment of HtmlFileDir plus "/". For example,
      // "media/swf" gives "media/".
      owner_.setClassFolder(text::Split(dir, "/").front() + "/");
    }
    rs->Close();
    return "";
  }
  // Cut names pass through CheckNostr and the RetuneClass list before GetClassID, which also sets
  // the class folder. The message escapes them because they come from the remote page.
  p.parent2 = tk.CheckNostr(Variant(p.parent));
  p.child2 = tk.CheckNostr(Variant(p.child));
  if (!owner_.RetuneClass.empty()) {
    p.parent2 = tk.ReplaceClass(p.parent2, owner_.RetuneClass);
    p.child2 = tk.ReplaceClass(p.child2, owner_.RetuneClass);
  }
  p.classId = owner_.GetClassID(channel, Trim(p.parent2), Trim(p.child2));
  if (p.classId == 0)
    return "<li>自动获取分类错误！可能这个分类是外部连接。</li><li>目标类别：" + toolkit::EscapeMarkup(p.parent) + " / " +
           toolkit::EscapeMarkup(p.child) + " </li><li>当前类别：" + toolkit::EscapeMarkup(p.parent2) + " / " +
           toolkit::EscapeMarkup(p.child2) + " </li>";
  return "";
}

std::string FlashCapture::followDownloadPage(const FlashPage& p, const std::string& link) {
  auto& tk = owner_.toolkit();
  const std::string page = tk.ReplaceTrim(tk.GetRemoteData(link, Trim(owner_.Encoding)), false);
  // Fields 25/26 mark the download page's region and 27/28 the link inside it. An empty start or
  // an end of "0" means the pair is unset.
  if (page.empty() || info_[25].empty() || info_[26] == "0") return "";
  const std::string region = tk.ReplaceTrim(tk.CutFixed(page, info_[25], info_[26], false), true);
  if (region.empty() || info_[27].empty() || info_[28] == "0") return "";
  const std::string found = tk.CheckNostr(Variant(tk.CutFixed(region, info_[27], info_[28], false)));
  if (found.empty()) return "";
  // A base path of fewer than 9 characters resolves the found link against the download page's
  // address. A longer one is used as a plain prefix.
  return Len(p.basePath) < 9 ? tk.FormatRemoteUrl(link, found) : p.basePath + found;
}

std::string FlashCapture::downloadLink(FlashPage& p) {
  auto& tk = owner_.toolkit();
  p.link.clear();
  // An unset field 21 is an error only in the demo. In a run the item simply has no link.
  if (!info_.isSet(21)) return mode_ == CaptureMode::Demo ? "请输入获取下载地址列表代码！" : "";
  const std::string region = tk.ReplaceTrim(cut(p, info_[21], info_[22]), true);
  if (region.empty()) return "获取下载地址列表错误！请确定你的代码输入正确。";
  // A list region of 10 characters or fewer counts as no download list: no error and no link.
  if (Len(region) <= 10) return "";
  if (!info_.isSet(23)) return "请输入获取下载连接代码！";
  const std::string raw = tk.CheckNostr(Variant(tk.CutFixed(region, info_[23], info_[24], false)));
  if (raw.empty()) return "获取下载连接错误！请确定你的代码输入正确。";
  // With a separate download page, the first link is always resolved against the detail address.
  // The base path is applied in followDownloadPage instead.
  p.link = p.basePath.empty() || owner_.downpage > 0 ? tk.FormatRemoteUrl(p.url, raw) : p.basePath + raw;
  if (Len(p.link) > 8 && owner_.downpage > 0) {
    std::string followed = followDownloadPage(p, p.link);
    if (!followed.empty()) p.link = followed;
  }
  return "";
}

std::string FlashCapture::cutFields(FlashPage& p) {
  auto& tk = owner_.toolkit();
  // The title is the only required field. An empty one stops cutFields before any other step.
  p.title = Trim(tk.CheckHTML(cut(p, info_[0], info_[1])));
  if (p.title.empty()) return "获取软件名称代码出错！请确定你的代码输入正确。";
  p.intro = cut(p, info_[2], info_[3]);
  if (p.intro.empty()) p.intro = p.title;
  p.intro = tk.Html2Ubb(p.intro, owner_.RemoveCode);

  if (owner_.AutoClass >= 1 || mode_ == CaptureMode::Demo) {
    p.parent = className(p, 4, false);
    p.child = className(p, 6, true);
  }
  if (mode_ == CaptureMode::Save) {
    // Runs only in Save. It needs parent and child, which are cut only when AutoClass is 1 or
    // more.
    if (std::string failure = resolveClass(p); !failure.empty()) return failure;
  }

  if (mode_ == CaptureMode::Save && owner_.IsNowTime >= 1) {
    p.date = Variant(now());
  } else if (info_.isSet(8)) {
    p.date = tk.Formatime(Trim(tk.CheckNostr(Variant(tk.CheckHTML(cut(p, info_[8], info_[9]))))));
  } else {
    p.date = Variant(now());
  }

  if (info_.isSet(10)) {
    const Currency size = tk.FormatSize(Trim(tk.CheckNostr(Variant(tk.CheckHTML(cut(p, info_[10], info_[11]))))));
    int32_t whole = 0;
    try {
      // FormatSize returns a Currency. If the conversion throws, whole stays 0 and sizeKB becomes
      // ChkNumeric of 0.
      whole = toLong(Variant(size));
    } catch (const std::exception&) {
      // A size beyond a Long is no size the row can hold; it stays 0.
    }
    p.sizeKB = tk.ChkNumeric(Variant(whole));
  }

  p.source = namedValue(p, 12, false);
  p.author = namedValue(p, 14, false);
  p.describe = namedValue(p, 16, true);

  // A list thumbnail of at least 6 characters wins over the one cut from the detail page.
  if (Len(p.listThumbnail) >= 6) {
    p.thumbnail = p.listThumbnail;
  } else if (info_.isSet(18)) {
    const std::string t = tk.CheckNostr(Variant(tk.CheckHTML(Trim(cut(p, info_[18], info_[19])))));
    // A thumbnail that is not found is none, not the detail page's own address.
    if (!t.empty()) p.thumbnail = tk.FormatRemoteUrl(p.url, t);
  }

  // basePath must be set before downloadLink, which reads it in both link branches.
  p.basePath = Len(Trim(info_[20])) >= 9 ? Trim(info_[20]) : "";
  return downloadLink(p);
}

void FlashCapture::clean(FlashPage& p) {
  auto& tk = owner_.toolkit();
  if (info_.isSet(29)) p.intro = Replace(p.intro, info_[29], "");
  if (info_.isSet(30)) p.intro = Replace(p.intro, info_[30], "");
  // The match pair applies only when both fields 31 and 32 are set.
  if (info_.isSet(31) && info_.isSet(32)) p.intro = tk.CheckMatch(p.intro, info_[31], info_[32]);
  if (!owner_.strReplace.empty()) p.intro = tk.ReplaceClass(p.intro, owner_.strReplace);
  // The title gets CheckNostr here, after the cut, so every failure message above uses the title
  // before this step.
  p.title = tk.CheckNostr(Variant(p.title));
}

}  // namespace tv::flash
