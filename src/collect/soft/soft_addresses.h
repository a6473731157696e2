// The download links of one software page and how a row records them: the address list cut
// from the detail page (or a separate download page), the download address, and the six ways
// of storing it — the row's address field (captions "|||" addresses) or a download server's
// file name kept in QX_DownAddress.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "collect/common/rule_string.h"

namespace tv::db {
class Connection;
}
namespace tv::toolkit {
class VBProcess;
}

namespace tv::soft {

// The links of a separate download page (P30 to P33 of the page rule string) joined by
// "|||", each made absolute against that page; "" when the page is empty, a marker is unset
// or nothing is cut.
std::string followDownloadPage(toolkit::VBProcess& tk, const std::string& address, const std::string& p30,
                               const std::string& p31, const std::string& p32, const std::string& p33,
                               const std::string& charset);

// The address list of a detail page, or the message that ends the capture.
struct AddressList {
  std::vector<std::string> links;  // in page order, as cut (not yet made absolute)
  std::string error;               // one of the four list messages, "" on success
};
// Cuts the region P26/P27 and its links P28/P29 out of page. With downpage above 0 the first
// link, made absolute against detailUrl, is the download page: its own links (P30 to P33),
// when it gives any, replace the list.
AddressList collectAddressList(toolkit::VBProcess& tk, const std::string& page, const collect::RuleList& rules,
                               const std::string& detailUrl, int16_t downpage, const std::string& charset);

// The download address: entry maxAddress of links made absolute against detailUrl; maxAddress
// becomes 0 first when the list has fewer than maxAddress + 1 entries.
std::string downloadAddress(toolkit::VBProcess& tk, const std::vector<std::string>& links, int16_t& maxAddress,
                            const std::string& detailUrl);

// What decides how the row records its download.
struct AddressChoice {
  bool downloading = false;       // UseDownload above 0 and the item's IsDown above 0
  int16_t TrueAddress = 0;        // 1: the real address is known
  bool server = false;            // the item's downid above 0
  std::string DownName;           // caption; "*" is a link's number
  bool ClearAddr = false;
  std::string ClearedStr;         // "|"-separated texts removed from a real address
  // Downloading: the stored file.
  std::string dateFolder;         // the date folder of the storage folder
  std::string virtualFolder;      // the virtual storage folder (ends in "/")
  std::string fileName;           // the stored file's name
  // Not downloading.
  std::string realAddress;        // ResolveTrueAddress of the download address (TrueAddress 1)
  std::string downloadAddress;
  std::vector<std::string> links; // the address list (no server, TrueAddress not 1)
  int16_t MaxAddress = 0;         // after downloadAddress adjusted it
  std::string detailUrl;
};

// The row's DownAddress and the server file name (QX_DownAddress.DownFileName; "" for none).
struct StoredAddress {
  std::string addressField;
  std::string serverFileName;
};
StoredAddress storedAddress(toolkit::VBProcess& tk, const AddressChoice& c);

// The server file name of a real address: with clearAddr and a clearedStr, the address with
// every non-empty "|" entry removed in turn (any letter case); otherwise the text after its last "/".
std::string serverNameFromRealAddress(const std::string& realAddress, bool clearAddr, const std::string& clearedStr);
// The server file name of a download address: from the first "/" at or after its 10th
// character, without that "/"; the whole address when there is none.
std::string serverNameFromAddress(const std::string& address);

// QX_DownAddress for a new software row: adds (ChannelID, softid, downid, name) unless a row
// of the channel and softid exists. Nothing for a blank name or a zero id. The name is
// stored as given (bound). Throws db::DbError.
void addDownServerRow(const std::shared_ptr<db::Connection>& site, int32_t channelId, int32_t downid, int32_t softid, const std::string& name);
// QX_DownAddress for an updated software row: the row of the channel and softid gets downid
// and the name, or is added. Throws db::DbError.
void setDownServerRow(const std::shared_ptr<db::Connection>& site, int32_t channelId, int32_t downid, int32_t softid, const std::string& name);

}  // namespace tv::soft
