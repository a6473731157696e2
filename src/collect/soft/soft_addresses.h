// How a software row records its download links (the address list and the download address
// are cut by soft_page.h): the six ways of storing them — the row's address field (captions
// "|||" addresses) or a download server's file name kept in QX_DownAddress.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tv::db {
class Connection;
}
namespace tv::toolkit {
class VBProcess;
}

namespace tv::soft {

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
  int16_t MaxAddress = 0;         // after the address list lowered it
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
