// Cutting and cleaning one article page; shared by SaveNewsData and the demo.
#include "collect/news/news_capture.h"

#include "collect/common/category.h"
#include "collect/news/news_collection.h"
#include "platform/automation/convert.h"
#include "platform/text/strings.h"
#include "toolkit/vbprocess.h"

namespace tv::news {

using text::Len;
using text::Replace;
using text::Trim;

namespace {
// In save mode, a class name longer than this many characters is dropped.
constexpr size_t kMaxClassNameChars = 22;
}  // namespace

std::string demoPageBreak() {
  return "<br /><span style=\"color:red;font-size:12px;font-family:tahoma;font-weight:bold;\">"
         "此处是内容分页标签：[page_break]</span><br />";
}

// info_ holds the FindInfoCode rule as trimmed at construction, and every cut in this capture
// reads from it.
ArticleCapture::ArticleCapture(NewsCollection& owner, CaptureMode mode)
    : owner_(owner), mode_(mode), info_(owner.toolkit().ReplaceTrim(owner.FindInfoCode, false)) {}

bool ArticleCapture::fetch(Article& a) {
  auto& tk = owner_.toolkit();
  // An empty page, after trimming, counts as a failed fetch.
  a.page = tk.ReplaceTrim(tk.GetRemoteData(a.url, Trim(owner_.Encoding)), false);
  return !a.page.empty();
}

std::string ArticleCapture::cut(const Article& a, const std::string& start, const std::string& last) {
  return owner_.toolkit().CutFixed(a.page, start, last, false);
}

// Placeholder tags in the markers of the author (3 tags), source (4) and date (5) positions.
std::string ArticleCapture::withTags(const Article& a, std::string marker, int tags) const {
  // tags says how many placeholders to fill: 3 fills title, parent and child; 4 adds author; 5
  // adds source.
  marker = Replace(marker, "{@NewsTitle}", a.title);
  marker = Replace(marker, "{@ParentName}", a.parent);
  marker = Replace(marker, "{@ChildName}", a.child);
  if (tags >= 4) marker = Replace(marker, "{@NewsAuthor}", a.author);
  if (tags >= 5) marker = Replace(marker, "{@NewsComeFrom}", a.source);
  return marker;
}

// Parent (startPos 4) or child (startPos 6) class name: cut, or fixed in the end marker.
std::string ArticleCapture::className(const Article& a, size_t startPos, bool child) {
  auto& tk = owner_.toolkit();
  auto tag = [&](std::string m) {
    m = Replace(m, "{@NewsTitle}", a.title);
    if (child) m = Replace(m, "{@ParentName}", a.parent);
    return m;
  };
  std::string name;
  // With a start marker, the name is cut between the tagged markers and, in save mode, cleaned of
  // HTML. With only the end marker, that marker is the name itself. With neither, the name is
  // empty.
  if (info_.isSet(startPos)) {
    name = cut(a, tag(info_[startPos]), tag(info_[startPos + 1]));
    if (mode_ == CaptureMode::Save) name = tk.CheckHTML(name);
  } else if (info_.isSet(startPos + 1)) {
    name = Trim(info_[startPos + 1]);
  }
  // The demo shows long names unchanged; only a save drops them.
  if (mode_ == CaptureMode::Save && static_cast<size_t>(Len(name)) > kMaxClassNameChars) name.clear();
  return name;
}

// Author (startPos 8) or source (startPos 10).
std::string ArticleCapture::namedValue(const Article& a, size_t startPos, int tags, const std::string& fallback) {
  auto& tk = owner_.toolkit();
  std::string value;
  // With neither marker set, the fallback is returned in both modes. An empty value after
  // CheckNostr is replaced by the fallback only in save mode.
  if (info_.isSet(startPos)) {
    value = tk.CheckHTML(Trim(cut(a, withTags(a, info_[startPos], tags), withTags(a, info_[startPos + 1], tags))));
  } else if (info_.isSet(startPos + 1)) {
    value = Trim(info_[startPos + 1]);
  } else {
    return fallback;
  }
  value = tk.CheckNostr(Variant(value));
  if (value.empty() && mode_ == CaptureMode::Save) value = fallback;
  return value;
}

Variant ArticleCapture::cutDate(Article& a) {
  auto& tk = owner_.toolkit();
  // In save mode with IsNowTime set, no date is cut at all.
  if (mode_ == CaptureMode::Save && owner_.IsNowTime != 0) return Variant(now());
  if (info_.isSet(12)) {
    std::string raw = cut(a, withTags(a, info_[12], 5), withTags(a, info_[13], 5));
    a.dateText = Trim(tk.CheckNostr(Variant(tk.CheckHTML(raw))));
    // Formatime's fallback, but known, so that the line's report can say so.
    if (auto d = tk.ReadTime(a.dateText)) return Variant(*d);
    a.dateUnread = true;
    return Variant(now());
  }
  // Without a start marker, the end marker is read as a fixed date. For example, a fixed day read
  // at 15:30 gives that day at 15:30.
  std::string fixed = Trim(info_[13]);
  if (auto d = parseDate(fixed)) {
    // The fixed day with the present time of day.
    Date day = dateOnly(*d);
    Date current = now();
    // The date serial's fractional part is the time of day, so adding now's offset from midnight
    // to the day's serial carries the present time over.
    return Variant(Date{day.serial + (current.serial - dateOnly(current).serial)});
  }
  return Variant(now());
}

// Cuts, in order, the title and content (both required), the class, the author, the source and the
// date. It returns "" on success, or otherwise the message to show.
std::string ArticleCapture::cutFields(Article& a) {
  auto& tk = owner_.toolkit();
  a.title = Trim(tk.CheckHTML(cut(a, info_[0], info_[1])));
  if (a.title.empty()) return "获取标题代码出错！请确定你的代码输入正确。";
  a.content = cut(a, info_[2], info_[3]);
  if (a.content.empty()) return "获取文章内容代码出错！请确定你的代码输入正确。";

  // The demo cuts class names only to display them; no class lookup or check is made.
  if (mode_ == CaptureMode::Demo) {
    a.parent = className(a, 4, false);
    a.child = className(a, 6, true);
  } else if (owner_.AutoClass == 0) {
    a.classId = owner_.ClassID;
    // With AutoClass 0, the item's fixed ClassID must pass IsLeafClass.
    if (!collect::IsLeafClass(tk, owner_.ChannelID, owner_.ClassID))
      return "<li>分类ID错误！可能这个分类是外部连接。</li><li>请编辑采集项目重新选择分类。</li>";
  } else {
    a.parent = className(a, 4, false);
    a.child = className(a, 6, true);
    a.parent2 = tk.CheckNostr(Variant(a.parent));
    a.child2 = tk.CheckNostr(Variant(a.child));
    // RetuneClass rewrites only the cleaned copies (parent2 and child2); parent and child keep the
    // names as cut, for the error text.
    if (!owner_.RetuneClass.empty()) {
      a.parent2 = tk.ReplaceClass(a.parent2, owner_.RetuneClass);
      a.child2 = tk.ReplaceClass(a.child2, owner_.RetuneClass);
    }
    a.classId = collect::GetClassID(tk, owner_.ChannelID, Trim(a.parent2), Trim(a.child2));
    // A class ID of 0 means the lookup found no usable class.
    if (a.classId == 0)
      return "<li>自动获取分类错误！可能这个分类是外部连接。</li><li>目标类别：" + a.parent + " / " + a.child +
             " </li><li>当前类别：" + a.parent2 + " / " + a.child2 + " </li>";
  }

  a.author = namedValue(a, 8, 3, "佚名");
  a.source = namedValue(a, 10, 4, "不详");
  a.date = cutDate(a);
  // The demo cleans the title here. A save leaves it for finishTitle.
  if (mode_ == CaptureMode::Demo) a.title = tk.CheckNostr(Variant(a.title));
  return "";
}

void ArticleCapture::joinPages(Article& a) {
  // Joining needs IsNextPage above zero and all four markers 14 to 17 set. IsNextPage 1 searches
  // the content; any other positive value searches the whole page.
  if (owner_.IsNextPage <= 0 || !info_.isSet(14) || !info_.isSet(15) || !info_.isSet(16) || !info_.isSet(17)) return;
  auto& tk = owner_.toolkit();
  const std::string& source = owner_.IsNextPage == 1 ? a.content : a.page;
  std::string region = tk.ReplaceTrim(tk.CutFixed(source, info_[14], info_[15], true), false);
  if (region.empty()) return;
  std::string links = tk.FindMatch(region, info_[16], info_[17], false);
  if (links.empty()) return;
  std::string further;
  // Links are separated by "|||" and resolved against the page address. Links equal to the page
  // itself, and any of 8 characters or fewer, are skipped. Each remaining page's content is cut
  // with the same markers 2 and 3 and appended after [page_break].
  for (const auto& link : text::Split(links, "|||")) {
    std::string v = tk.FormatRemoteUrl(a.url, link);
    if (text::EqualsNoCase(v, a.url) || Len(v) <= 8) continue;
    std::string next = tk.ReplaceTrim(tk.GetRemoteData(v, Trim(owner_.Encoding)), false);
    if (Len(next) <= 10) continue;
    std::string piece = tk.CutFixed(next, info_[2], info_[3], false);
    if (!piece.empty()) further += "[page_break]" + piece;
  }
  a.content = tk.CheckMatch(a.content + further, info_[14], info_[15]);
}

void ArticleCapture::clean(Article& a) {
  auto& tk = owner_.toolkit();
  a.content = tk.Html2Ubb(a.content, owner_.RemoveCode);
  // The texts at positions 18 to 21 are removed literally wherever they occur.
  for (size_t k = 18; k <= 21; ++k)
    if (info_.isSet(k)) a.content = Replace(a.content, info_[k], "");
  if (info_.isSet(22) && info_.isSet(23)) a.content = tk.CheckMatch(a.content, info_[22], info_[23]);
  if (info_.isSet(24) && info_.isSet(25)) a.content = tk.CheckMatch(a.content, info_[24], info_[25]);
  // Only the demo resolves relative addresses here; a save does it in localizeImages.
  if (mode_ == CaptureMode::Demo) a.content = tk.FormatContentUrl(a.content, a.url);
  if (!owner_.strReplace.empty()) {
    a.content = tk.ReplaceClass(a.content, owner_.strReplace);
    a.source = tk.ReplaceClass(a.source, owner_.strReplace);
  }
}

void ArticleCapture::finishTitle(Article& a) {
  auto& tk = owner_.toolkit();
  a.storedTitle = tk.FormatStr(tk.CheckNostr(Variant(a.title)));
  std::string k = a.storedTitle;
  // The keywords are the first and last four characters of the cleaned title. For example,
  // ABCDEFGH gives ABCD|EFGH, and a short title repeats itself: ABC gives ABC|ABC.
  for (const char* drop : {"|", "[", "]", "<", ">", "'", "\"", "$"}) k = Replace(k, drop, "");
  a.keywords = text::Left(k, 4) + "|" + text::Right(k, 4);
}

}  // namespace tv::news

namespace tv::news {

// Resolves the content's addresses first. mark stays 0 when the toolkit finds no picture, and is 1
// when pictures exist but IsDown is 0. first is the first gif, jpg, png or bmp file in the list.
ArticleImages ArticleCapture::localizeImages(Article& a) {
  auto& tk = owner_.toolkit();
  a.content = tk.FormatContentUrl(a.content, a.url);
  ArticleImages img;
  if (!tk.PictureExist) return img;
  img.mark = 1;
  if (owner_.IsDown == 0) return img;
  const std::string folder = owner_.ChannelPath + "UploadPic/" + tk.BuildDatePath(owner_.PathForm);
  tk.CreatedPathEx(tk.CheckMapPath(folder, true));
  tk.maxSizeKB = owner_.MaxPicSize;
  tk.AllowExt = owner_.AllowPicExt;
  a.content = tk.RemoteToLocal(a.content, folder);
  img.list = tk.PathFileName;
  // The count is of the parts of the "|" list; for example, a.jpg|b.gif|c.png has 3 parts and
  // gives 1, while four or more parts give 2.
  img.mark = text::Split(img.list, "|").size() < 4 ? 1 : 2;
  for (const auto& f : text::Split(img.list, "|")) {
    if (f.empty()) continue;
    const std::string ext = text::LCase(tk.GetFileExtName(f));
    if (ext == "gif" || ext == "jpg" || ext == "png" || ext == "bmp") {
      img.first = f;
      break;
    }
  }
  return img;
}

}  // namespace tv::news
