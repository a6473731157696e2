// The six ways a software row records its download, and the download-server rows.
#include "collect/soft/soft_addresses.h"

#include <memory>

#include "collect/soft/soft_collection.h"
#include "platform/automation/convert.h"
#include "platform/automation/variant.h"
#include "platform/db/db.h"
#include "platform/text/strings.h"
#include "toolkit/vbprocess.h"

namespace tv::soft {

using text::Trim;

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
  // Single-link forms show DownName with "*" dropped, while the list form numbers it instead.
  const std::string caption = text::Replace(c.DownName, "*", "");
  if (c.downloading) {
    // Through a download server the row's field is just "|||", and the file name goes to the
    // server row instead.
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
  // MaxAddress 0 keeps every link. Otherwise the first MaxAddress+1 are taken, so with 5 links and
  // MaxAddress 2, links 0 to 2 are used.
  const size_t last = c.MaxAddress == 0 ? c.links.size() : std::min(c.links.size(), size_t(c.MaxAddress) + 1);
  std::string captions, addresses;
  int n = 0;
  for (size_t i = 0; i < last; ++i) {
    // Links of two characters or fewer are skipped without using a number. With DownName "Mirror
    // *", kept links become "Mirror 1|Mirror 2".
    if (text::Len(c.links[i]) <= 2) continue;
    ++n;
    captions += (n == 1 ? "" : "|") + text::Replace(c.DownName, "*", std::to_string(n));
    addresses += (n == 1 ? "" : "|") + tk.FormatRemoteUrl(c.detailUrl, c.links[i]);
  }
  // An example field is "Mirror 1|Mirror 2|||u1|u2". When no link is kept, it is just "|||".
  s.addressField = captions + "|||" + addresses;
  return s;
}

namespace {

// The channel's QX_DownAddress row of softid: added when missing; an existing one is given
// downid and the name only when overwrite.
void writeServerRow(const std::shared_ptr<db::Connection>& site, int32_t channelId, int32_t downid, int32_t softid,
                    const std::string& name, bool overwrite) {
  auto rs = std::make_shared<db::Recordset>();
  rs->Open("SELECT * FROM QX_DownAddress WHERE ChannelID=" + std::to_string(channelId) +
               " And softid=" + std::to_string(softid),
           site, db::adOpenKeyset, db::adLockOptimistic);
  // At Eof no row of this channel and softid exists, so a new one is added with its key fields.
  const bool missing = rs->Eof();
  if (missing) {
    rs->AddNew();
    rs->SetField("ChannelID", Variant(channelId));
    rs->SetField("softid", Variant(softid));
  }
  // An existing row without overwrite is left as is, and Update is never called for it.
  if (missing || overwrite) {
    rs->SetField("downid", Variant(downid));
    rs->SetField("DownFileName", Variant(name));
    rs->Update();
  }
  rs->Close();
}

}  // namespace

void addDownServerRow(const std::shared_ptr<db::Connection>& site, int32_t channelId, int32_t downid, int32_t softid,
                      const std::string& name) {
  // A blank name or a non-positive id writes nothing; setDownServerRow has no such guard.
  if (Trim(name).empty() || downid <= 0 || softid <= 0) return;
  writeServerRow(site, channelId, downid, softid, name, false);
}

void setDownServerRow(const std::shared_ptr<db::Connection>& site, int32_t channelId, int32_t downid, int32_t softid,
                      const std::string& name) {
  writeServerRow(site, channelId, downid, softid, name, true);
}

// ---- the class's members -----------------------------------------------------------------------

void SoftCollection::AddDownServer(const Variant& channelId, const Variant& downidValue, const Variant& softid,
                                   const Variant& softname) {
  auto& tk = toolkit();
  const std::string name = Trim(toTextOrEmpty(softname));
  const int32_t server = tk.ChkNumeric(downidValue);
  const int32_t soft = tk.ChkNumeric(softid);
  // ChkNumeric turns each id into a number, and a zero id or blank name ends here before any
  // connection is opened.
  if (name.empty() || server == 0 || soft == 0) return;
  // Connections are ensured first, and a missing site connection ends the call without writing.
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
