// The address list of a software page and the six ways a row records its download.
#include "collect/soft/soft_addresses.h"

#include <memory>

#include "platform/automation/variant.h"
#include "platform/db/db.h"
#include "platform/text/strings.h"
#include "toolkit/vbprocess.h"

namespace tv::soft {

using text::Trim;

std::string followDownloadPage(toolkit::VBProcess& tk, const std::string& address, const std::string& p30,
                               const std::string& p31, const std::string& p32, const std::string& p33,
                               const std::string& charset) {
  const std::string page = tk.ReplaceTrim(tk.GetRemoteData(address, charset), false);
  if (page.empty()) return "";
  if (p30.empty() || p31 == "0" || p32.empty() || p33 == "0") return "";
  const std::string region = tk.ReplaceTrim(tk.CutFixed(page, p30, p31, false), true);
  if (region.empty()) return "";
  const std::string links = tk.CheckNostr(Variant(tk.FindMatch(region, p32, p33, false)));
  if (links.empty()) return "";
  std::string out;
  for (const auto& link : text::Split(links, "|||")) {
    if (link.empty()) continue;
    const std::string absolute = tk.FormatRemoteUrl(address, link);
    if (absolute.empty()) continue;
    out += (out.empty() ? "" : "|||") + absolute;
  }
  return out;
}

AddressList collectAddressList(toolkit::VBProcess& tk, const std::string& page, const collect::RuleList& rules,
                               const std::string& detailUrl, int16_t downpage, const std::string& charset) {
  AddressList list;
  if (!rules.isSet(26)) {
    list.error = "请输入获取下载地址列表代码！";
    return list;
  }
  const std::string region = tk.ReplaceTrim(tk.CutFixed(page, rules[26], rules[27], false), true);
  if (region.empty()) {
    list.error = "获取下载地址列表错误！请确定你的代码输入正确。";
    return list;
  }
  if (!rules.isSet(28)) {
    list.error = "请输入获取下载连接代码！";
    return list;
  }
  const std::string links = tk.CheckNostr(Variant(tk.FindMatch(region, rules[28], rules[29], false)));
  if (links.empty()) {
    list.error = "获取下载连接错误！请确定你的代码输入正确。";
    return list;
  }
  list.links = text::Split(links, "|||");
  if (downpage > 0) {
    const std::string downloadPage = tk.FormatRemoteUrl(detailUrl, list.links.front());
    const std::string followed =
        followDownloadPage(tk, downloadPage, rules[30], rules[31], rules[32], rules[33], charset);
    if (text::Len(followed) > 1) list.links = text::Split(followed, "|||");
  }
  return list;
}

std::string downloadAddress(toolkit::VBProcess& tk, const std::vector<std::string>& links, int16_t& maxAddress,
                            const std::string& detailUrl) {
  if (maxAddress < 0 || static_cast<size_t>(maxAddress) + 1 > links.size()) maxAddress = 0;
  if (links.empty()) return "";
  return tk.FormatRemoteUrl(detailUrl, links[static_cast<size_t>(maxAddress)]);
}

std::string serverNameFromRealAddress(const std::string& realAddress, bool clearAddr, const std::string& clearedStr) {
  if (clearAddr && !clearedStr.empty()) {
    std::string name = realAddress;
    for (const auto& cut : text::Split(clearedStr, "|"))
      if (!cut.empty()) name = text::Replace(name, cut, "", text::Compare::Text);
    return name;
  }
  const auto slash = realAddress.rfind('/');
  return slash == std::string::npos ? realAddress : realAddress.substr(slash + 1);
}

std::string serverNameFromAddress(const std::string& address) {
  const long at = text::InStr(10, address, "/");
  return at == 0 ? address : text::Mid(address, at + 1);
}

StoredAddress storedAddress(toolkit::VBProcess& tk, const AddressChoice& c) {
  StoredAddress s;
  const std::string caption = text::Replace(c.DownName, "*", "");
  if (c.downloading) {
    if (c.server) {
      s.addressField = "|||";
      s.serverFileName = c.dateFolder + c.fileName;
    } else {
      s.addressField = caption + "|||" + c.virtualFolder + c.fileName;
    }
    return s;
  }
  if (c.TrueAddress == 1) {
    if (c.server) {
      s.addressField = "|||";
      s.serverFileName = serverNameFromRealAddress(c.realAddress, c.ClearAddr, c.ClearedStr);
    } else {
      s.addressField = caption + "|||" + c.realAddress;
    }
    return s;
  }
  if (c.server) {
    s.addressField = "|||";
    s.serverFileName = serverNameFromAddress(c.downloadAddress);
    return s;
  }
  const size_t last = c.MaxAddress == 0 ? c.links.size() : std::min(c.links.size(), size_t(c.MaxAddress) + 1);
  std::string captions, addresses;
  int n = 0;
  for (size_t i = 0; i < last; ++i) {
    if (text::Len(c.links[i]) <= 2) continue;
    ++n;
    captions += (n == 1 ? "" : "|") + text::Replace(c.DownName, "*", std::to_string(n));
    addresses += (n == 1 ? "" : "|") + tk.FormatRemoteUrl(c.detailUrl, c.links[i]);
  }
  s.addressField = captions + "|||" + addresses;
  return s;
}

namespace {

std::shared_ptr<db::Recordset> openServerRow(const std::shared_ptr<db::Connection>& site, int32_t channelId, int32_t softid) {
  auto rs = std::make_shared<db::Recordset>();
  rs->Open("SELECT * FROM QX_DownAddress WHERE ChannelID=" + std::to_string(channelId) +
               " And softid=" + std::to_string(softid),
           site, db::adOpenKeyset, db::adLockOptimistic);
  return rs;
}

}  // namespace

void addDownServerRow(const std::shared_ptr<db::Connection>& site, int32_t channelId, int32_t downid, int32_t softid, const std::string& name) {
  if (Trim(name).empty() || downid <= 0 || softid <= 0) return;
  auto rs = openServerRow(site, channelId, softid);
  if (rs->Eof()) {
    rs->AddNew();
    rs->SetField("ChannelID", Variant(channelId));
    rs->SetField("softid", Variant(softid));
    rs->SetField("downid", Variant(downid));
    rs->SetField("DownFileName", Variant(name));
    rs->Update();
  }
  rs->Close();
}

void setDownServerRow(const std::shared_ptr<db::Connection>& site, int32_t channelId, int32_t downid, int32_t softid, const std::string& name) {
  auto rs = openServerRow(site, channelId, softid);
  if (rs->Eof()) {
    rs->AddNew();
    rs->SetField("ChannelID", Variant(channelId));
    rs->SetField("softid", Variant(softid));
  }
  rs->SetField("downid", Variant(downid));
  rs->SetField("DownFileName", Variant(name));
  rs->Update();
  rs->Close();
}

}  // namespace tv::soft

// ---- the class's members -----------------------------------------------------------------------

#include "collect/soft/soft_collection.h"
#include "platform/automation/convert.h"

namespace tv::soft {

std::string SoftCollection::FollowDownloadPage(const std::string& address, const std::string& p30,
                                               const std::string& p31, const std::string& p32, const std::string& p33,
                                               const std::string& charset) {
  return followDownloadPage(toolkit(), address, p30, p31, p32, p33, charset);
}

void SoftCollection::AddDownServer(const Variant& channelId, const Variant& downidValue, const Variant& softid,
                                   const Variant& softname) {
  auto& tk = toolkit();
  const std::string name = Trim(toTextOrEmpty(softname));
  const int32_t server = tk.ChkNumeric(downidValue);
  const int32_t soft = tk.ChkNumeric(softid);
  if (name.empty() || server == 0 || soft == 0) return;
  EnsureConnections();
  auto conn = siteConnection();
  if (!conn) return;
  try {
    addDownServerRow(conn, tk.ChkNumeric(channelId), server, soft, name);
  } catch (const std::exception&) {
    // A failed write leaves the software without its server file; the page goes on.
  }
}

}  // namespace tv::soft
