// Cutting one software page: the fields of the run's capture, step by step.
#include "collect/soft/soft_page.h"

#include "collect/common/category.h"
#include "collect/soft/soft_addresses.h"
#include "collect/soft/soft_collection.h"
#include "platform/automation/convert.h"
#include "platform/text/strings.h"
#include "toolkit/vbprocess.h"

namespace tv::soft {

using text::Len;
using text::Replace;
using text::Trim;

namespace {
constexpr long kMaxClassNameChars = 22;
constexpr long kMaxVersionChars = 40;
constexpr long kMaxContactChars = 100;
constexpr long kMaxHomepageChars = 100;
}  // namespace

SoftPageCapture::SoftPageCapture(SoftCollection& owner)
    : owner_(owner), info_(owner.toolkit().ReplaceTrim(owner.FindInfoCode, false)) {}

bool SoftPageCapture::fetch(SoftPage& p) {
  auto& tk = owner_.toolkit();
  p.page = tk.ReplaceTrim(tk.GetRemoteData(p.url, Trim(owner_.Encoding)), false);
  return !p.page.empty();
}

std::string SoftPageCapture::cut(const SoftPage& p, const std::string& start, const std::string& last) {
  return owner_.toolkit().CutFixed(p.page, start, last, false);
}

// The placeholder tags a marker may hold: the name always, the class names and the type
// where the field allows them.
std::string SoftPageCapture::tagged(const SoftPage& p, std::string marker, bool parentTags, bool typeTag) const {
  marker = Replace(marker, "{@SoftName}", p.name);
  if (parentTags) {
    marker = Replace(marker, "{@ParentName}", p.parent);
    marker = Replace(marker, "{@ChildName}", p.child);
  }
  if (typeTag) marker = Replace(marker, "{@SoftType}", p.type);
  return marker;
}

std::string SoftPageCapture::className(const SoftPage& p, size_t startPos, bool child) {
  auto& tk = owner_.toolkit();
  auto tag = [&](std::string m) {
    m = Replace(m, "{@SoftName}", p.name);
    if (child) m = Replace(m, "{@ParentName}", p.parent);
    return m;
  };
  std::string name;
  if (info_.isSet(startPos))
    name = tk.CheckHTML(cut(p, tag(info_[startPos]), tag(info_[startPos + 1])));
  else if (info_.isSet(startPos + 1))
    name = Trim(info_[startPos + 1]);
  if (Len(name) > kMaxClassNameChars) name.clear();
  return name;
}

// The class of the page; "" when found, else the error-table message.
std::string SoftPageCapture::classOf(SoftPage& p) {
  auto& tk = owner_.toolkit();
  if (owner_.AutoClass < 1) {
    p.classId = owner_.ClassID;
    std::string folder;
    if (!collect::IsLeafClass(tk, owner_.ChannelID, owner_.ClassID, &folder))
      return "<li>分类ID错误！可能这个分类是外部连接。</li><li>请编辑采集项目重新选择分类。</li>";
    if (owner_.PathForm > 7) p.classFolder = folder;
    return "";
  }
  p.parent = className(p, 4, false);
  p.child = className(p, 6, true);
  p.parent2 = tk.CheckNostr(Variant(p.parent));
  p.child2 = tk.CheckNostr(Variant(p.child));
  if (!owner_.RetuneClass.empty()) {
    p.parent2 = tk.ReplaceClass(p.parent2, owner_.RetuneClass);
    p.child2 = tk.ReplaceClass(p.child2, owner_.RetuneClass);
  }
  p.classId = collect::GetClassID(tk, owner_.ChannelID, Trim(p.parent2), Trim(p.child2), &p.classFolder);
  if (p.classId == 0)
    return "<li>自动获取分类错误！可能这个分类是外部连接。</li><li>目标类别：" + p.parent + " / " + p.child +
           " </li><li>当前类别：" + p.parent2 + " / " + p.child2 + " </li>";
  return "";
}

Variant SoftPageCapture::cutTime(const SoftPage& p) {
  auto& tk = owner_.toolkit();
  if (owner_.IsNowTime >= 1) return Variant(now());
  if (info_.isSet(8))
    return tk.Formatime(Trim(tk.CheckNostr(Variant(tk.CheckHTML(cut(p, info_[8], info_[9]))))));
  if (auto d = parseDate(Trim(info_[9]))) {
    // The fixed day with the present time of day.
    const Date current = now();
    return Variant(Date{dateOnly(*d).serial + (current.serial - dateOnly(current).serial)});
  }
  return Variant(now());
}

std::string SoftPageCapture::textField(const SoftPage& p, size_t startPos, bool tags, bool parentTags, bool typeTag,
                                       const std::string& fallback, long minChars, long maxChars) {
  auto& tk = owner_.toolkit();
  std::string value;
  if (info_.isSet(startPos)) {
    std::string start = info_[startPos], last = info_[startPos + 1];
    if (tags) {
      start = tagged(p, start, parentTags, typeTag);
      last = tagged(p, last, parentTags, typeTag);
    }
    value = tk.CheckHTML(Trim(cut(p, start, last)));
  } else if (info_.isSet(startPos + 1)) {
    value = Trim(info_[startPos + 1]);
  } else {
    return fallback;
  }
  value = tk.CheckNostr(Variant(value));
  const long n = Len(value);
  if (n < minChars || n > maxChars) return fallback;
  return value;
}

std::string SoftPageCapture::homepageOf(const SoftPage& p) {
  auto& tk = owner_.toolkit();
  std::string home = "http://";
  if (info_.isSet(22))
    home = tk.FormatUrl(tk.CheckHTML(cut(p, info_[22], info_[23])));
  else if (info_.isSet(23))
    home = tk.FormatUrl(Trim(info_[23]));
  if (Len(home) > kMaxHomepageChars) home = "http://";
  return home;
}

std::string SoftPageCapture::thumbnailOf(const SoftPage& p) {
  auto& tk = owner_.toolkit();
  if (!info_.isSet(24)) return "";
  const std::string image =
      tk.FormatRemoteUrl(p.url, tk.CheckNostr(Variant(tk.CheckHTML(cut(p, info_[24], info_[25])))));
  if (image.empty()) return "";
  try {
    const std::string dateFolder = tk.BuildDatePath(owner_.PathForm);
    const std::string folder = tk.CheckMapPath(owner_.ChannelPath + "UploadPic/" + dateFolder, true);
    if (folder.empty()) return "";
    tk.CreatedPathEx(folder);
    const std::string name = tk.GetRndFileName(tk.GetFileExtName(image));
    if (!tk.SaveRemoteFile(folder + name, image)) return "";
    return "UploadPic/" + dateFolder + name;
  } catch (const std::exception&) {
    return "";  // an address without an extension keeps no thumbnail
  }
}

std::string SoftPageCapture::cutFields(SoftPage& p) {
  auto& tk = owner_.toolkit();
  p.name = Trim(tk.CheckHTML(cut(p, info_[0], info_[1])));
  if (p.name.empty()) return "获取软件名称代码出错！请确定你的代码输入正确。";

  if (info_.isSet(38)) {
    p.version = tk.CheckNostr(Variant(tk.CheckHTML(
        Trim(cut(p, Replace(info_[38], "{@SoftName}", p.name), Replace(info_[39], "{@SoftName}", p.name))))));
    if (Len(p.version) > kMaxVersionChars) p.version.clear();
  }

  p.intro = cut(p, info_[2], info_[3]);
  if (Len(p.intro) < 5) p.intro = p.name;
  p.intro = tk.Html2Ubb(p.intro, owner_.RemoveCode);

  if (std::string failure = classOf(p); !failure.empty()) return failure;
  p.updateTime = cutTime(p);

  owner_.SoftSize = 0;
  if (info_.isSet(10)) {
    const std::string size = Trim(tk.CheckNostr(Variant(tk.CheckHTML(cut(p, info_[10], info_[11])))));
    owner_.SoftSize = toLong(Variant(tk.FormatSize(size)));
  }

  p.language = textField(p, 12, true, true, false, "简体中文", 2, 20);
  p.type = textField(p, 14, true, true, false, "国产软件", 2, 20);
  if (Len(owner_.ReplaceType) > 3) {
    if (!owner_.ClassNameType)
      p.type = SoftCollection::ReplaceSoftType(p.type, owner_.ReplaceType);
    else if (!p.parent.empty())
      p.type = SoftCollection::ReplaceSoftType(p.parent, owner_.ReplaceType);
    else if (!p.child.empty())
      p.type = SoftCollection::ReplaceSoftType(p.child, owner_.ReplaceType);
  }
  p.licence = textField(p, 16, true, true, true, "免费软件", 2, 20);
  p.runSystem = textField(p, 18, false, false, false, "Win9X/Win2000/WinXP/Win2003", 2, 48);
  p.contact = textField(p, 20, false, false, false, " ", 0, kMaxContactChars);
  p.homepage = homepageOf(p);
  p.thumbnail = thumbnailOf(p);

  AddressList list = collectAddressList(tk, p.page, info_, p.url, owner_.downpage, Trim(owner_.Encoding));
  if (!list.error.empty()) return list.error;
  p.links = std::move(list.links);
  p.maxAddress = static_cast<int16_t>(tk.ChkNumeric(Variant(int32_t{owner_.MaxAddress})));
  p.downloadAddress = downloadAddress(tk, p.links, p.maxAddress, p.url);

  for (size_t k : {size_t{34}, size_t{35}})
    if (info_.isSet(k)) p.intro = Replace(p.intro, info_[k], "");
  if (info_.isSet(36) && info_.isSet(37)) p.intro = tk.CheckMatch(p.intro, info_[36], info_[37]);
  if (!owner_.strReplace.empty()) {
    p.intro = tk.ReplaceClass(p.intro, owner_.strReplace);
    if (!p.homepage.empty()) p.homepage = tk.ReplaceClass(p.homepage, owner_.strReplace);
    if (!p.contact.empty()) p.contact = tk.ReplaceClass(p.contact, owner_.strReplace);
  }

  p.type = Replace(p.type, "注册/破解补丁", "破解注册");
  p.storedName = tk.FormatStr(tk.CheckNostr(Variant(p.name)));
  p.hits = owner_.AllHits == 999 ? tk.GetRndHits() : owner_.AllHits;
  return "";
}

}  // namespace tv::soft
