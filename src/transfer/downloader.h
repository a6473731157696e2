// Downloader (Tolvamer.Downloader): copies one remote file (http://, https://, ftp://, mms://) to the
// site's disk. Execute opens the transfer and applies the size and type checks; StartDownLoad
// reads the body in 5120-byte blocks into a temporary file beside the target, raising the
// GetData event per block, and puts the file in place only when the whole body arrived.
//   auto d = std::make_shared<Downloader>();
//   d->setUrl(address); d->SetSaveFilePath("/soft/2024/"); d->UnsealDown = true;
//   d->onGetData([&](int32_t total, int32_t block, const std::string& speed) { ... });
//   d->Execute();
//   if (d->StartDownLoad()) saved = d->SaveFilePathValue(); else message = d->Description();
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/automation/dispatch.h"
#include "platform/automation/version.h"
#include "platform/http/stream.h"

namespace tv::fs {
class AtomicFile;
}

namespace tv::transfer {

using tv::kVersion;
// The user agent of the Downloader's sessions: a fixed text that servers which answer only
// browsers accept. The run's own page fetches name the program instead (http::Settings).
inline constexpr std::string_view kUserAgent = "Mozilla/4.0 (compatible; MSIE 5.5; Windows 98; Win 9x 4.90)";
// The password sent for an ftp address without credentials.
inline constexpr std::string_view kAnonymousPassword = "tolvamer@localhost";
// Bytes per block read, and per GetData event.
inline constexpr size_t kBlockSize = 5120;

// The codes of ErrNumber.
enum ErrCode : int16_t {
  kNoError = 0,
  kCannotConnect = 1,  // the first request answered 404 (or any status of 400 and above)
  kTooLarge = 2,       // larger than MaxSize (or the configured cap)
  kFailed = 3,         // smaller than LeastSize, cancelled, or the body did not arrive whole
  kWrongType = 4,      // CheckFileType or CheckAllowedExt refused the address
  kPastDeadline = 5,   // the transfer ran past its deadline (the [fetch] file deadline)
  kTooSlow = 6,        // its average speed fell below the [fetch] least average
  kStopped = 7,        // the process was asked to stop (a stop signal) while it ran
  kRefusedAddress = 8, // the address cannot be fetched: its scheme, port or host (Description says which)
  kBadCertificate = 9, // the https server's certificate was not trusted
};

class Downloader : public AutomationObject<Downloader> {
 public:
  static constexpr std::string_view kClassName = "Downloader";
  static const MemberTable<Downloader>& members();

  Downloader();   // takes Response and Server into the page context
  ~Downloader();  // empties those slots

  // ---- settings (set before Execute) -------------------------------------------------
  int16_t ErrNumber = 0;      // the last failed check; never cleared by the class
  // The address actually fetched (Execute, DownAddress) as it went out, its percent escapes
  // kept: the link the run page shows works, and shows what was asked for ("%3C", not "<").
  std::string DownFileUrl;
  std::string setCookie;      // sent as the Cookie header of every request (default: see .cpp)
  bool Progress = false;      // raise GetData while reading
  bool UnsealDown = false;    // downloading permitted; while false Execute leaves nothing ready
  std::string SaveFile;       // full target path; computed by GetFullFilePath when empty
  std::string ReferHost;      // referrer; when empty the address itself is sent
  int16_t AutoRename = 0;     // 1: generated file name, else the remote one
  bool PlusPrefix = false;    // apply FilePrefix
  std::string FilterName;     // "|"-separated texts removed from the remote file name
  int64_t MaxSize = 0;        // bytes (set in KB through SetMaxSizeKB); 0: the configured cap
  int64_t LeastSize = 100;    // bytes
  std::string InceptExt = "exe,rar,zip,iso,swf,fla,torrent,gif,jpg,png,bmp";
  // Never replace a file: when SaveFile's name is taken, the file gets a free name as
  // AutoRename 1 would make it (prefix, date and time digits, a number, suffix) and SaveFile
  // names the file written. Files of one folder belong to different rows; the collection
  // runs set it, while a host page's SaveFile is written over as it asks.
  bool KeepExisting = false;

  // url: stored decoded by URLDecode; replaced by the final address after the request.
  void setUrl(std::string_view value) { url_ = URLDecode(value); }
  std::string url() const;  // trimmed
  // SaveFilePath: the target folder, stored through CheckPath. The get returns SaveFile
  // trimmed, the full path of the written file once StartDownLoad has run.
  void SetSaveFilePath(std::string_view value) { saveFilePath_ = CheckPath(value); }
  std::string SaveFilePathValue() const;
  // FilePrefix / FileSuffix: cleaned of "*", "'", "?", " ", "|", "," (the prefix also of
  // "@NULL" in any case); fewer than 2 characters left leave them empty.
  void SetFilePrefix(std::string_view value);
  void SetFileSuffix(std::string_view value);
  const std::string& FilePrefix() const { return filePrefix_; }
  const std::string& FileSuffix() const { return fileSuffix_; }
  // MaxSize in KB (stored × 1024).
  void SetMaxSizeKB(int32_t kb) { MaxSize = static_cast<int64_t>(kb) * 1024; }

  // ---- results ---------------------------------------------------------------------
  // The remote size in bytes (64-bit); FileSizeLong saturates it for the automation Long.
  int64_t FileSize = 0;
  int32_t FileSizeLong() const;
  // The message of ErrNumber.
  std::string Description() const;
  // Parsed parts of the address.
  bool IsFtp = false;
  std::string Server, UserName, PassWord;
  int32_t port = 0;
  int32_t ConnectPort = 0;     // HTTP(S) port, 1 to 65535; 0 means the scheme's own (80, 443)
  std::string FileFtpPathName; // HTTP: "/dir/f.zip?q"; FTP: "dir/f.zip"
  bool TransferReady() const { return ready_; }
  // The raw header block of the last response: status line and header lines, each ended by NUL.
  const std::string& RawHeaders() const { return rawHeaders_; }

  // ---- transfer ----------------------------------------------------------------------
  // Opens the transfer and applies every check; sets ErrNumber, FileSize, DownFileUrl.
  // Raises AutomationError for an address without "/" after its host. An address with
  // another scheme, without a host or with a port outside 1 to 65535 is refused
  // (kRefusedAddress) without a request.
  void Execute();
  // The final address (after redirects and the one ftp hop) as it went out, its escapes
  // kept so the link leads to the same file, and FileSize, without downloading; "" on any
  // failure.
  std::string DownAddress();
  // Opens FileFtpPathName on an FTP server; on success FileSize is its size and a transfer is ready.
  void FTPConnection(const std::string& server, const std::string& user, const std::string& password,
                     int32_t ftpPort = 21);
  // Reads the body into SaveFile (GetFullFilePath() when empty). True when the whole body
  // was written; otherwise no file is left and ErrNumber says why (unchanged when the
  // browser went away). While it waits for the server, the deadline, the least average
  // speed, a stop of the process and the browser are checked several times a second.
  bool StartDownLoad();
  // Ends the transfer. Inside a GetData handler the read stops at the next full block.
  void Cancel();
  // A header of the last response: "CONTENT-LENGTH" ("0" when absent), "LOCATION",
  // "CONTENT-TYPE", "DATE", "LAST-MODIFIED", "SERVER"; "" gives the whole block. "0" for any
  // other name and whenever no transfer is ready (which also cancels).
  std::string GetHeader(std::string_view hdrName);
  // The remote file name from Content-Location (after its last "/" or "\"); "" when no
  // transfer is ready or the header is absent.
  std::string GetFileName();

  // Subscribes a typed GetData handler: total bytes so far, bytes of this block, speed text.
  // The handler runs before the next block is read and may call Cancel.
  void onGetData(std::function<void(int32_t progress, int32_t ret, const std::string& speed)> handler);

  // ---- naming and checks -----------------------------------------------------------
  // The extension of FileFtpPathName, dot included; raises when it has no ".".
  std::string GetFileEXT() const;
  // SaveFilePath + FilePrefix + (generated or cleaned remote name), with FileSuffix added.
  std::string GetFullFilePath();
  // FileSuffix inserted before the last "."; trimmed.
  std::string AddFileSuffix(std::string_view strName) const;
  // The file name part of SaveFile, decoded.
  std::string GenFileName() const;
  // Date and time digits, a number 100-999 and GetFileEXT ("202451973517.zip").
  std::string GetRndFileName() const;
  // Trimmed, with "/" appended unless empty or already ending with "/" or "\".
  static std::string CheckPath(std::string_view sPath);
  // False for a blank text, or when the text from its last "." holds "?", ":", "=", "&",
  // "/" or "htm" (any case).
  static bool CheckFileType(std::string_view strFile);
  // strName without the FilterName items (any case).
  std::string CheckNamestr(std::string_view strName) const;
  // Percent-decoding, double-byte escapes read in GBK; the input (without "%7F") when it
  // does not decode.
  static std::string URLDecode(std::string_view str);
  // Creates the folder chain of a path inside the site root; false when it lies outside or
  // cannot be created.
  static bool CreatedPathEx(std::string_view sPath);
  // True when the extension after the last "." (lower-cased) is one of InceptExt's items,
  // or InceptExt is empty; false for a blank text.
  bool CheckAllowedExt(std::string_view text) const;
  // Splits an address into Server, ports, credentials and FileFtpPathName; raises for an
  // address without "/" after its host. AddressRefusal then tells why the address cannot
  // be fetched ("" when it can).
  void ParseUrl(std::string_view text);
  const std::string& AddressRefusal() const { return refusal_; }

 private:
  void raiseGetData(int64_t total, size_t block, const std::string& speed);
  void openHttp(bool addressOnly);
  void takeHead();
  void rebuildUrlFromRequest();
  int64_t sizeLimit() const;
  int64_t sizeFromHeader();
  // The request's common part: the address, the agent and what ends a waiting transfer.
  http::StreamRequest baseRequest() const;
  // Sets ErrNumber for a transfer the stream ended early; false when it was not.
  bool failForEnding();
  // Commits the finished file as target, or under a free name with KeepExisting.
  bool putInPlace(fs::AtomicFile& file, const std::string& target);

  enum class Scheme { None, Http, Https, Ftp, Mms, Other };
  // Fails the transfer before any request when ParseUrl refused the address; false when not.
  bool refuseAddress();
  std::string requestUrl() const;
  // The last request's address as sent (or the redirect as the server wrote it); url_ when
  // no request was made.
  std::string fetchedAddress() const;
  std::string headerValue(std::string_view name) const;

  Scheme scheme_ = Scheme::None;
  std::string refusal_;      // see AddressRefusal
  std::string certificateError_;  // the TLS library's words for kBadCertificate
  std::string url_;
  std::string wireUrl_;  // see fetchedAddress
  std::string saveFilePath_;
  std::string filePrefix_, fileSuffix_;
  std::string rawHeaders_;
  bool ready_ = false;
  bool reading_ = false;
  http::Stream stream_;
};

// Registers Tolvamer.Downloader with the ProgID registry.
void registerDownloader();

}  // namespace tv::transfer
