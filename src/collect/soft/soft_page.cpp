// Cutting one software page: fields, address list and clean-up; shared by the run and the demo.
#include "collect/soft/soft_page.h"

#include "collect/soft/soft_collection.h"
#include "platform/automation/convert.h"
#include "platform/text/strings.h"
#include "toolkit/vbprocess.h"

namespace tv::soft {

using text::Len;
using text::Replace;
using text::Trim;

namespace {
// Cut class names longer than 22 characters and versions longer than 40 are discarded. Link lists,
// both from FindMatch and from FollowDownloadPage, are joined with "|||".
constexpr long kMaxClassNameChars = 22;
constexpr long kMaxVersionChars = 40;
constexpr const char* kListSeparator = "|||";
}  // namespace

// The rule string is taken from FindInfoCode once, at construction, so the item must be loaded
// beforehand. Its positions pair a start and an end marker: 0/1 name, 2/3 intro, 4-7 classes, 8/9
// time, 10/11 size, 12-23 the named fields, 24/25 thumbnail, 26-29 addresses, 30-33 download page,
// 34-37 intro clean-up and 38/39 version.
SoftPage::SoftPage(SoftCollection& owner, PageMode mode)
    : owner_(owner), mode_(mode), info_(owner.toolkit().ReplaceTrim(owner.FindInfoCode, false)) {}

// The trimmed url is written back into s. The page is fetched in the item's Encoding, and a fetch
// that yields an empty page returns false.
bool SoftPage::fetch(Software& s) {
  auto& tk = owner_.toolkit();
  s.url = Trim(s.url);
  s.page = tk.ReplaceTrim(tk.GetRemoteData(s.url, Trim(owner_.Encoding)), false);
  return !s.page.empty();
}

std::string SoftPage::cut(const Software& s, const std::string& start, const std::string& last) {
  return owner_.toolkit().CutFixed(s.page, start, last, false);
}

// Tags of a marker: 1 the name, 2 also the parent class, 3 also the child class, 4 also the type.
std::string SoftPage::withTags(const Software& s, std::string marker, int tags) const {
  // Substitutes values already cut, which is why cutFields cuts the name first, the parent before
  // the child, and the type before the licence.
  marker = Replace(marker, "{@SoftName}", s.name);
  if (tags >= 2) marker = Replace(marker, "{@ParentName}", s.parent);
  if (tags >= 3) marker = Replace(marker, "{@ChildName}", s.child);
  if (tags >= 4) marker = Replace(marker, "{@SoftType}", s.type);
  return marker;
}

// Parent (startPos 4) or child (startPos 6) class name: cut, or fixed in the end marker.
std::string SoftPage::className(const Software& s, size_t startPos, bool child) {
  auto& tk = owner_.toolkit();
  // The child's markers may also contain {@ParentName}, which is possible because the parent is
  // cut first.
  const int tags = child ? 2 : 1;
  std::string name;
  // If the start marker is set, the name is cut from the page. If only the end marker is set, its
  // trimmed text is the name itself. If neither is set, the name stays empty.
  if (info_.isSet(startPos)) {
    name = tk.CheckHTML(cut(s, withTags(s, info_[startPos], tags), withTags(s, info_[startPos + 1], tags)));
  } else if (info_.isSet(startPos + 1)) {
    name = Trim(info_[startPos + 1]);
  }
  if (Len(name) > kMaxClassNameChars) name.clear();
  return name;
}

std::string SoftPage::namedValue(const Software& s, size_t startPos, int tags, const std::string& fallback) {
  auto& tk = owner_.toolkit();
  std::string value;
  if (info_.isSet(startPos)) {
    value = tk.CheckHTML(Trim(cut(s, withTags(s, info_[startPos], tags), withTags(s, info_[startPos + 1], tags))));
  } else if (info_.isSet(startPos + 1)) {
    value = Trim(info_[startPos + 1]);
  } else {
    // With neither marker set, the fallback is returned without going through CheckNostr.
    return fallback;
  }
  value = tk.CheckNostr(Variant(value));
  const long n = Len(value);
  // Anything outside 2 to 20 characters falls back; for example, a one-character language becomes
  // "简体中文".
  return n < 2 || n > 20 ? fallback : value;
}

Variant SoftPage::cutUpdateTime(const Software& s) {
  auto& tk = owner_.toolkit();
  // IsNowTime at 1 or more always stamps the present moment, whatever the markers hold.
  if (owner_.IsNowTime >= 1) return Variant(now());
  if (info_.isSet(8)) {
    const std::string raw = cut(s, info_[8], info_[9]);
    return tk.Formatime(Trim(tk.CheckNostr(Variant(tk.CheckHTML(raw)))));
  }
  // With no start marker, the end marker may hold a fixed date. For example, a fixed day of serial
  // 45000 read at serial 45100.75 gives 45000.75. Unparseable or empty text gives the present
  // moment.
  if (auto d = parseDate(Trim(info_[9]))) {
    // The fixed day with the present time of day.
    const Date current = now();
    return Variant(Date{dateOnly(*d).serial + (current.serial - dateOnly(current).serial)});
  }
  return Variant(now());
}

// Returns "" on success or the first failure message. An empty name stops everything, and a
// failing resolveClass stops before the time, size and named fields are cut.
std::string SoftPage::cutFields(Software& s, const std::function<std::string(Software&)>& resolveClass) {
  auto& tk = owner_.toolkit();
  s.name = Trim(tk.CheckHTML(cut(s, info_[0], info_[1])));
  if (s.name.empty()) return "获取软件名称代码出错！请确定你的代码输入正确。";

  if (info_.isSet(38)) {
    s.version = tk.CheckNostr(Variant(tk.CheckHTML(Trim(cut(s, withTags(s, info_[38], 1), withTags(s, info_[39], 1))))));
    if (Len(s.version) > kMaxVersionChars) s.version.clear();
  }

  s.intro = cut(s, info_[2], info_[3]);
  // An intro shorter than 5 characters is replaced by the name before it is converted with
  // Html2Ubb.
  if (Len(s.intro) < 5) s.intro = s.name;
  s.intro = tk.Html2Ubb(s.intro, owner_.RemoveCode);

  if (owner_.AutoClass >= 1) {
    s.parent = className(s, 4, false);
    s.child = className(s, 6, true);
    // parent2 and child2 are the cleaned copies remapped through RetuneClass; parent and child
    // keep the text as cut.
    s.parent2 = tk.CheckNostr(Variant(s.parent));
    s.child2 = tk.CheckNostr(Variant(s.child));
    if (!owner_.RetuneClass.empty()) {
      s.parent2 = tk.ReplaceClass(s.parent2, owner_.RetuneClass);
      s.child2 = tk.ReplaceClass(s.child2, owner_.RetuneClass);
    }
  }
  if (resolveClass) {
    if (std::string failure = resolveClass(s); !failure.empty()) return failure;
  }

  s.updateTime = cutUpdateTime(s);

  // Reset for every page so that a previous page's size cannot carry over; it stays 0 when marker
  // 10 is unset.
  owner_.SoftSize = 0;
  if (info_.isSet(10)) {
    const std::string raw = Trim(tk.CheckNostr(Variant(tk.CheckHTML(cut(s, info_[10], info_[11])))));
    owner_.SoftSize = toLong(Variant(tk.FormatSize(raw)));
  }

  s.language = namedValue(s, 12, 3, "简体中文");
  s.type = namedValue(s, 14, 3, "国产软件");
  // Applied only when ReplaceType is longer than 3 characters. With ClassNameType, the type comes
  // from parent2, or from child2 if parent2 is blank; if both are blank, the cut type is kept
  // unreplaced.
  if (Len(owner_.ReplaceType) > 3) {
    if (!owner_.ClassNameType) {
      s.type = SoftCollection::ReplaceSoftType(s.type, owner_.ReplaceType);
    } else if (!Trim(s.parent2).empty()) {
      s.type = SoftCollection::ReplaceSoftType(s.parent2, owner_.ReplaceType);
    } else if (!Trim(s.child2).empty()) {
      s.type = SoftCollection::ReplaceSoftType(s.child2, owner_.ReplaceType);
    }
  }
  s.licence = namedValue(s, 16, 4, "免费软件");

  const std::string systems = "Win9X/Win2000/WinXP/Win2003";
  std::string value;
  if (info_.isSet(18)) {
    value = tk.CheckHTML(Trim(cut(s, info_[18], info_[19])));
  } else if (info_.isSet(19)) {
    value = Trim(info_[19]);
  }
  // When no value is found, runSystem is left as it was. A value outside 2 to 48 characters
  // becomes the default system list.
  if (!value.empty()) {
    value = tk.CheckNostr(Variant(value));
    const long n = Len(value);
    s.runSystem = n > 48 || n < 2 ? systems : value;
  }

  value.clear();
  if (info_.isSet(20)) {
    value = tk.CheckHTML(Trim(cut(s, info_[20], info_[21])));
  } else if (info_.isSet(21)) {
    value = Trim(info_[21]);
  }
  if (!value.empty()) {
    value = tk.CheckNostr(Variant(value));
    // A contact that is empty after cleaning, or longer than 100 characters, is stored as a single
    // blank.
    s.contact = value.empty() || Len(value) > 100 ? " " : value;
  }

  value.clear();
  if (info_.isSet(22)) {
    value = tk.FormatUrl(tk.CheckHTML(Trim(cut(s, info_[22], info_[23]))));
  } else if (info_.isSet(23)) {
    value = tk.FormatUrl(Trim(info_[23]));
  }
  if (!value.empty()) s.homepage = Len(value) > 100 ? "http://" : value;

  if (info_.isSet(24)) {
    const std::string image = tk.CheckNostr(Variant(tk.CheckHTML(cut(s, info_[24], info_[25]))));
    if (!image.empty()) s.thumbnail = tk.FormatRemoteUrl(s.url, image);
  }
  return "";
}

std::string SoftPage::cutAddresses(Software& s) {
  auto& tk = owner_.toolkit();
  // The checks run in order: the region markers must be set, the region must be non-empty, the
  // link markers must be set, and the links must be found. Each check has its own message.
  if (!info_.isSet(26)) return "请输入获取下载地址列表代码！";
  const std::string region = tk.ReplaceTrim(tk.CutFixed(s.page, info_[26], info_[27], false), true);
  if (region.empty()) return "获取下载地址列表错误！请确定你的代码输入正确。";
  if (!info_.isSet(28)) return "请输入获取下载连接代码！";
  const std::string links = tk.CheckNostr(Variant(tk.FindMatch(region, info_[28], info_[29], false)));
  if (links.empty()) return "获取下载连接错误！请确定你的代码输入正确。";
  s.links = text::Split(links, kListSeparator);

  // The first link is taken as a separate download page. Its links replace the list only when that
  // page yields more than one character; otherwise the original links stay.
  if (owner_.downpage > 0) {
    const std::string downPage = tk.FormatRemoteUrl(s.url, s.links.front());
    const std::string mirrors =
        owner_.FollowDownloadPage(downPage, info_[30], info_[31], info_[32], info_[33], owner_.Encoding);
    if (Len(mirrors) > 1) s.links = text::Split(mirrors, kListSeparator);
  }

  // An out-of-range address number is reset on the owner itself, so later pages also use 0. For
  // example, with 3 links and MaxAddress 5, 3 < 6 gives 0.
  if (static_cast<int64_t>(s.links.size()) < owner_.MaxAddress + 1) owner_.MaxAddress = 0;
  s.downloadAddress = tk.FormatRemoteUrl(s.url, s.links[static_cast<size_t>(owner_.MaxAddress)]);
  return "";
}

void SoftPage::finish(Software& s) {
  auto& tk = owner_.toolkit();
  // Must follow cutFields. It removes the texts at 34 and 35, then cleans the region between 36
  // and 37 only when both markers are set.
  if (info_.isSet(34)) s.intro = Replace(s.intro, info_[34], "");
  if (info_.isSet(35)) s.intro = Replace(s.intro, info_[35], "");
  if (info_.isSet(36) && info_.isSet(37)) s.intro = tk.CheckMatch(s.intro, info_[36], info_[37]);
  if (!owner_.strReplace.empty()) {
    s.intro = tk.ReplaceClass(s.intro, owner_.strReplace);
    if (!s.homepage.empty()) s.homepage = tk.ReplaceClass(s.homepage, owner_.strReplace);
    if (!s.contact.empty()) s.contact = tk.ReplaceClass(s.contact, owner_.strReplace);
  }
  s.type = Replace(s.type, "注册/破解补丁", "破解注册");
  // The name is cleaned and escaped last, which is why the demo shows it without escaping it
  // again.
  s.name = tk.FormatStr(tk.CheckNostr(Variant(s.name)));
}

std::string SoftCollection::FollowDownloadPage(const std::string& address, const std::string& p30,
                                               const std::string& p31, const std::string& p32,
                                               const std::string& p33, const std::string& charset) {
  auto& tk = toolkit();
  // The end markers treat "0" as unset, and the start markers treat empty as unset; any unset
  // marker returns "".
  if (p30.empty() || p31 == "0" || p32.empty() || p33 == "0") return "";
  const std::string page = tk.ReplaceTrim(tk.GetRemoteData(address, charset), false);
  if (page.empty()) return "";
  const std::string region = tk.ReplaceTrim(tk.CutFixed(page, p30, p31, false), true);
  if (region.empty()) return "";
  const std::string links = tk.CheckNostr(Variant(tk.FindMatch(region, p32, p33, false)));
  if (links.empty()) return "";
  std::string out;
  for (const auto& entry : text::Split(links, kListSeparator)) {
    if (entry.empty()) continue;
    // Each link is made absolute against the download page's address, not the software page. Empty
    // entries and entries that resolve to empty are skipped.
    const std::string resolved = tk.FormatRemoteUrl(address, entry);
    if (resolved.empty()) continue;
    out += (out.empty() ? "" : kListSeparator) + resolved;
  }
  return out;
}

}  // namespace tv::soft
