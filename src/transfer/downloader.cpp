// Downloader: opening the transfer, its checks, and reading the body into the target file.
#include "transfer/downloader.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "host/context.h"
#include "platform/automation/convert.h"
#include "platform/automation/error.h"
#include "platform/fs/fs.h"
#include "platform/pagehost/pagehost.h"
#include "platform/text/charset.h"
#include "platform/text/strings.h"
#include "toolkit/free_name.h"
#include "toolkit/sitepath.h"
#include "transfer/tspeed.h"

namespace tv::transfer {

namespace {

// The default cookie text: fixed pairs, today's date in short form, and the path.
std::string defaultCookie() {
  DateParts d = dateParts(now());
  return "tc_total_cookie_61=1;opened=OK;tc_total_cookie_61=1;tc_total_cookie_parent_58=1;"
         "tc_total_cookie_datetime_61=" +
         std::to_string(d.year) + "-" + std::to_string(d.month) + "-" + std::to_string(d.day) + ";path=/";
}

// A decoded path made fit for a request line: non-ASCII characters as their GBK bytes (what
// the sites we collect from expect), those and the bytes a URL cannot hold percent-escaped.
// A "%" stays, since an address that did not decode still carries its escapes.
std::string escapePath(std::string_view path, bool ftp) {
  std::string bytes(path);
  if (!text::isAscii(path))
    if (auto gbk = text::encode(path, "GBK")) bytes = *gbk;
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    bool escape = c <= 0x20 || c >= 0x7F || std::string_view("\"<>\\^`{|}").find(static_cast<char>(c)) != std::string_view::npos ||
                  (ftp && (c == '?' || c == '#'));
    if (escape) {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

bool clientConnected() {
  auto& r = host::pageContext().Response;
  return r ? r->IsClientConnected() : true;
}

// Blocks read and written at a time: few system calls, memory still small.
constexpr size_t kBlocksPerBatch = 64;

int32_t saturate(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

}  // namespace

Downloader::Downloader() : setCookie(defaultCookie()) { host::takePageObjects(host::kResponse | host::kServer); }

Downloader::~Downloader() {
  stream_.close();
  host::clearPageObjects(host::kResponse | host::kServer);
}

std::string Downloader::url() const { return text::Trim(url_); }

std::string Downloader::SaveFilePathValue() const { return text::Trim(SaveFile); }

int32_t Downloader::FileSizeLong() const { return saturate(FileSize); }

int64_t Downloader::sizeLimit() const {
  return MaxSize > 0 ? MaxSize : static_cast<int64_t>(std::min<uint64_t>(http::settings().maxStreamBytes, INT64_MAX));
}

std::string Downloader::Description() const {
  switch (ErrNumber) {
    case kCannotConnect: return "无法创建连接！";
    case kTooLarge: return "文件大小超过了" + std::to_string(sizeLimit() / 1024) + "KB 的限制！";
    case kFailed: return "文件下载失败！";
    case kWrongType: return "文件类型不正确，本次下载失败！";
    case kPastDeadline: return "文件下载超过了时限，本次下载失败！";
    case kTooSlow: return "文件下载速度过慢，本次下载失败！";
    case kStopped: return "文件下载已被停止！";
    case kRefusedAddress: return "下载地址不能使用：" + refusal_ + "，本次下载失败！";
    case kBadCertificate:
      return "文件服务器的证书未通过验证" + (certificateError_.empty() ? "" : "（" + certificateError_ + "）") +
             "，本次下载失败！";
    default: return "";
  }
}

std::string Downloader::requestUrl() const {
  std::string u = (scheme_ == Scheme::Https ? "https://" : "http://") + Server;
  if (ConnectPort != 0) u += ":" + std::to_string(ConnectPort);
  return u + escapePath(FileFtpPathName, false);
}

// The request target and host of the last request made: FileFtpPathName and url follow it,
// decoded (the file is named from them); the address as it went out keeps its escapes.
void Downloader::rebuildUrlFromRequest() {
  std::string eff = stream_.effectiveUrl();
  auto scheme = eff.find("://");
  if (scheme == std::string::npos) return;
  auto slash = eff.find('/', scheme + 3);
  std::string hostPort = eff.substr(scheme + 3, slash == std::string::npos ? std::string::npos : slash - scheme - 3);
  const std::string target = slash == std::string::npos ? "/" : eff.substr(slash);
  const std::string origin = eff.substr(0, scheme + 3) + hostPort;
  FileFtpPathName = URLDecode(target);
  url_ = text::Trim(text::Replace(origin + FileFtpPathName, "\r\n", ""));
  wireUrl_ = text::Trim(text::Replace(origin + target, "\r\n", ""));
}

std::string Downloader::fetchedAddress() const { return wireUrl_.empty() ? url_ : wireUrl_; }

void Downloader::takeHead() {
  rawHeaders_.clear();
  for (const auto& line : stream_.head()) {
    rawHeaders_ += line;
    rawHeaders_ += '\0';
  }
}

http::StreamRequest Downloader::baseRequest() const {
  http::StreamRequest r;
  r.userAgent = std::string(kUserAgent);
  // A browser that left ends the transfer at once, not at its next block.
  r.keepGoing = [] { return clientConnected(); };
  return r;
}

bool Downloader::failForEnding() {
  switch (stream_.ending()) {
    case http::Stream::Ending::None: return false;
    case http::Stream::Ending::Deadline: ErrNumber = kPastDeadline; break;
    case http::Stream::Ending::TooSlow: ErrNumber = kTooSlow; break;
    case http::Stream::Ending::Stopped:
      // The browser that left reads no message, and its leaving is no failure.
      if (clientConnected()) ErrNumber = kStopped;
      break;
  }
  return true;
}

void Downloader::openHttp(bool addressOnly) {
  http::StreamRequest r = baseRequest();
  r.url = requestUrl();
  r.headers.emplace_back("Referer", ReferHost.empty() ? url() : ReferHost);
  // Always from the server, never from a cache on the way.
  r.headers.emplace_back("Cache-Control", "no-cache");
  r.headers.emplace_back("Pragma", "no-cache");
  if (!setCookie.empty()) r.headers.emplace_back("Cookie", setCookie);
  if (addressOnly) r.headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
  if (!stream_.open(r)) {
    // Ended by a limit or a stop, or a certificate that is not trusted: that is the reason.
    // Otherwise no answer: FileSize stays 0 and the size check reports it.
    if (failForEnding()) {
      ready_ = false;
    } else if (stream_.certificateRefused()) {
      ErrNumber = kBadCertificate;
      certificateError_ = stream_.error();
      ready_ = false;
    }
    return;
  }
  long status = stream_.status();
  rebuildUrlFromRequest();
  if (status >= 400) {
    // An error page is not the file.
    ready_ = false;
    ErrNumber = kCannotConnect;
    stream_.close();
    return;
  }
  takeHead();
  if (status == 302) {
    // A redirect the transfer did not follow (to an ftp address): the one hop taken here.
    url_ = GetHeader("LOCATION");
    wireUrl_ = url_;  // as the server sent it
    stream_.close();
    ParseUrl(url_);
    return;
  }
  if (addressOnly) stream_.close();
}

int64_t Downloader::sizeFromHeader() {
  // A length that is no number is no known size.
  std::string cl = GetHeader("Content-Length");
  return isNumericText(cl) ? static_cast<int64_t>(std::max(0.0, toDouble(Variant(cl)))) : 0;
}

bool Downloader::refuseAddress() {
  if (refusal_.empty()) return false;
  ErrNumber = kRefusedAddress;
  ready_ = false;
  FileSize = 0;
  DownFileUrl = url_;
  return true;
}

void Downloader::Execute() {
  stream_.close();
  rawHeaders_.clear();
  wireUrl_.clear();
  ready_ = true;
  ParseUrl(url_);
  if (refuseAddress()) return;
  if (scheme_ == Scheme::Http || scheme_ == Scheme::Https || scheme_ == Scheme::Mms) openHttp(false);
  if (ready_) {
    bool ended = false;  // by a limit or a stop: that is the reason, not the size
    if (IsFtp) {
      FTPConnection(Server, UserName, PassWord, port);
      ended = failForEnding();
    } else {
      FileSize = sizeFromHeader();
    }
    if (ended) {
      FileSize = 0;
    } else {
      if (FileSize > sizeLimit()) {
        ErrNumber = kTooLarge;
        ready_ = false;
      }
      if (FileSize < LeastSize) {
        ErrNumber = kFailed;
        ready_ = false;
      }
    }
    DownFileUrl = fetchedAddress();
  } else {
    FileSize = 0;
  }
  if (UnsealDown) {
    if (!CheckFileType(url_)) {
      ErrNumber = kWrongType;
      ready_ = false;
    }
    if (!CheckAllowedExt(url_)) {
      ErrNumber = kWrongType;
      ready_ = false;
    }
    if (ready_) CreatedPathEx(saveFilePath_);
  } else {
    ready_ = false;
  }
  if (!ready_) stream_.close();
}

std::string Downloader::DownAddress() {
  try {
    stream_.close();
    rawHeaders_.clear();
    wireUrl_.clear();
    ready_ = true;
    ParseUrl(url_);
    if (refuseAddress()) return "";
    if (scheme_ == Scheme::Http || scheme_ == Scheme::Https || scheme_ == Scheme::Mms) openHttp(true);
    DownFileUrl = fetchedAddress();
    if (IsFtp) {
      FTPConnection(Server, UserName, PassWord, port);
    } else {
      FileSize = sizeFromHeader();
    }
    std::string result = ready_ ? fetchedAddress() : "";
    Cancel();
    return result;
  } catch (const std::exception&) {
    Cancel();
    return "";
  }
}

void Downloader::FTPConnection(const std::string& server, const std::string& user, const std::string& password,
                               int32_t ftpPort) {
  ready_ = false;
  stream_.close();
  if (server.empty() || ftpPort <= 0 || ftpPort > 65535) return;
  http::StreamRequest r = baseRequest();
  r.url = "ftp://" + server + ":" + std::to_string(ftpPort) + "/" + escapePath(FileFtpPathName, true);
  r.userName = user;
  r.password = password;
  if (!stream_.open(r)) return;
  FileSize = std::max<int64_t>(0, stream_.contentLength());
  ready_ = true;
}

void Downloader::Cancel() {
  ready_ = false;
  // While a block is being handled the stream stays, so the read can tell a full block
  // (the cancel stops it) from the last short one (which still completes).
  if (!reading_) stream_.close();
}

std::string Downloader::headerValue(std::string_view name) const {
  // Header names are matched at the start of a line, letter case ignored.
  size_t pos = 0;
  while (pos < rawHeaders_.size()) {
    size_t end = rawHeaders_.find('\0', pos);
    if (end == std::string::npos) end = rawHeaders_.size();
    std::string_view line(rawHeaders_.data() + pos, end - pos);
    if (line.size() > name.size() && line[name.size()] == ':' && text::EqualsNoCase(line.substr(0, name.size()), name)) {
      std::string_view v = line.substr(name.size() + 1);
      while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
      return std::string(v);
    }
    pos = end + 1;
  }
  return "";
}

std::string Downloader::GetHeader(std::string_view hdrName) {
  if (!ready_) {
    Cancel();
    return "0";
  }
  if (rawHeaders_.empty()) return "0";
  std::string key = text::UCase(hdrName);
  if (key.empty()) return rawHeaders_;
  static const std::pair<std::string_view, std::string_view> rows[] = {
      {"CONTENT-LENGTH", "Content-Length"}, {"LOCATION", "Location"}, {"CONTENT-TYPE", "Content-Type"},
      {"DATE", "Date"}, {"LAST-MODIFIED", "Last-Modified"}, {"SERVER", "Server"}};
  for (const auto& [upper, name] : rows) {
    if (key != upper) continue;
    std::string v = headerValue(name);
    return key == "CONTENT-LENGTH" && v.empty() ? "0" : v;
  }
  return "0";
}

std::string Downloader::GetFileName() {
  if (!ready_) return "";
  std::string v = text::Replace(headerValue("Content-Location"), "\\", "/");
  auto slash = v.rfind('/');
  return slash == std::string::npos ? v : v.substr(slash + 1);
}

void Downloader::onGetData(std::function<void(int32_t, int32_t, const std::string&)> handler) {
  subscribe([h = std::move(handler)](std::string_view event, Args& a) {
    if (text::EqualsNoCase(event, "GetData") && a.size() == 3) h(toLong(a[0]), toLong(a[1]), toText(a[2]));
  });
}

void Downloader::raiseGetData(int64_t total, size_t block, const std::string& speed) {
  Args args{Variant(saturate(total)), Variant(static_cast<int32_t>(block)), Variant(speed)};
  raiseEvent("GetData", args);
}

bool Downloader::putInPlace(fs::AtomicFile& file, const std::string& target) {
  if (!KeepExisting) return file.commit();
  const std::string folder = fs::folderOf(target);
  const std::string name = toolkit::commitUnderFreeName(file, folder, fs::fileNameOf(target), [&] {
    return AddFileSuffix(filePrefix_ + toolkit::generatedFileName(toolkit::extensionOf(fs::fileNameOf(target))));
  });
  if (name.empty()) return false;
  // SaveFile keeps the form it was given (a site path stays one); only the name changes.
  if (name != fs::fileNameOf(target)) SaveFile = fs::folderOf(text::Replace(text::Trim(SaveFile), "\\", "/")) + name;
  return true;
}

bool Downloader::StartDownLoad() {
  if (!ready_ || !stream_.isOpen()) {
    if (ready_) ErrNumber = kFailed;  // ready on a redirect that leads nowhere to read
    Cancel();
    return false;
  }
  bool result = false;
  fs::AtomicFile file;
  reading_ = true;
  struct Reading {
    bool& flag;
    ~Reading() { flag = false; }
  } readingGuard{reading_};
  try {
    TSpeed meter;
    meter.Clear();
    if (SaveFile.empty()) SaveFile = GetFullFilePath();
    std::string target = toolkit::resolveSitePath(SaveFile);
    if (target.empty() || !file.open(target)) {
      ErrNumber = kFailed;
    } else {
      // Never more than was announced, nor than the limit: a server cannot fill the disk.
      int64_t limit = sizeLimit();
      if (FileSize > 0) limit = std::min(limit, FileSize);
      // The body comes in batches of whole blocks and goes to the file a batch at a time;
      // the checks and events still come block by block, after the block is written.
      std::vector<char> buf(kBlocksPerBatch * kBlockSize);
      int64_t total = 0;
      bool more = true;
      while (more) {
        size_t got = stream_.read(buf.data(), buf.size());
        int64_t room = std::max<int64_t>(0, limit - total);
        size_t keep = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(got), room));
        bool written = file.write(std::string_view(buf.data(), keep));
        // Full blocks, then the short one (empty when the size is a multiple) that ends the body.
        for (size_t at = 0; more; at += kBlockSize) {
          size_t n = std::min(kBlockSize, got - at);
          if (!clientConnected()) {
            file.discard();
            reading_ = false;
            stream_.close();
            Cancel();
            return false;
          }
          more = false;
          if (n == kBlockSize && !ready_) {
            ErrNumber = kFailed;
            break;
          }
          if (total + static_cast<int64_t>(n) > limit) {
            ErrNumber = kTooLarge;
            break;
          }
          if (!written) {
            ErrNumber = kFailed;
            break;
          }
          total += static_cast<int64_t>(n);
          if (Progress) {
            meter.Count(static_cast<int64_t>(n));
            raiseGetData(total, n, FormatSpeed(meter.TotalSpeed()));
          }
          if (n < kBlockSize) {
            result = !stream_.failed() && putInPlace(file, target);
            if (!result && !failForEnding()) ErrNumber = kFailed;
            break;
          }
          more = true;
          if (at + n == got) break;  // the batch is used up: on to the next one
        }
      }
    }
  } catch (const std::exception&) {
    ErrNumber = kFailed;
    result = false;
  }
  if (!result) file.discard();
  reading_ = false;
  stream_.close();
  Cancel();
  return result;
}

}  // namespace tv::transfer
