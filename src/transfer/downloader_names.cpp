// Downloader: parsing the address, naming the target file, and the type checks.
#include <random>

#include "platform/automation/convert.h"
#include "platform/automation/error.h"
#include "platform/fs/fs.h"
#include "platform/text/strings.h"
#include "toolkit/sitepath.h"
#include "toolkit/url.h"
#include "transfer/downloader.h"

namespace tv::transfer {

using text::Compare;

namespace {

bool startsNoCase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && text::EqualsNoCase(s.substr(0, prefix.size()), prefix);
}

// The host part of an address after its scheme, and what follows from the "/" that ends it.
// An address without that "/" fails as the original's string cut did.
std::pair<std::string, std::string> splitHost(std::string_view rest) {
  auto slash = rest.find('/');
  if (slash == std::string_view::npos) raise(err::InvalidProcedureCall);
  return {std::string(rest.substr(0, slash)), std::string(rest.substr(slash))};
}

std::string removeAll(std::string s, std::string_view chars) {
  std::string out;
  for (char c : s)
    if (chars.find(c) == std::string_view::npos) out += c;
  return out;
}

// A file name that is safe to keep and to show: the characters that would make it a path
// ("/", "\\"), markup ("<", ">", quotes) or a shell or Windows special (":", "|", "*", "?")
// and control characters become "_", and so do the names "." and "..". Ordinary names come
// back unchanged.
std::string safeFileName(std::string_view name) {
  if (name == "." || name == "..") return std::string(name.size(), '_');
  std::string out;
  out.reserve(name.size());
  for (char c : name) {
    const auto b = static_cast<unsigned char>(c);
    const bool bad = b < 0x20 || b == 0x7F || std::string_view("/\\<>\"'|*?:").find(c) != std::string_view::npos;
    out += bad ? '_' : c;
  }
  return out;
}

// The port written after a host: a whole number from 1 to 65535 (0 names no port). The
// reason it cannot be one otherwise.
std::string readPort(const std::string& text, int32_t& port) {
  const bool digits = !text.empty() && text.size() <= 6 &&
                      text.find_first_not_of("0123456789") == std::string::npos;
  const long value = digits ? std::stol(text) : -1;
  if (value < 0 || value > 65535) return "端口“" + text + "”不是 1 到 65535 之间的数";
  port = static_cast<int32_t>(value);
  return "";
}

}  // namespace

void Downloader::ParseUrl(std::string_view value) {
  IsFtp = false;
  refusal_.clear();
  std::string t = text::Trim(value);
  // Host and port of "host[:port]"; the refusal when either cannot be used.
  auto hostAndPort = [&](const std::string& hostPort, int32_t fallback) {
    int32_t p = fallback;
    if (auto colon = hostPort.find(':'); colon != std::string::npos) {
      Server = hostPort.substr(0, colon);
      refusal_ = readPort(hostPort.substr(colon + 1), p);
      if (p == 0) p = fallback;
    } else {
      Server = hostPort;
    }
    if (refusal_.empty() && text::Trim(Server).empty()) refusal_ = "地址中没有主机名";
    return p;
  };
  if (startsNoCase(t, "ftp://")) {
    IsFtp = true;
    auto [a, path] = splitHost(std::string_view(t).substr(6));
    std::string hostPort = a;
    auto at = a.find('@');
    if (at != std::string::npos) {
      std::string cred = a.substr(0, at);
      auto colon = cred.find(':');
      if (colon != std::string::npos) {
        UserName = cred.substr(0, colon);
        PassWord = cred.substr(colon + 1);
      } else {
        UserName = cred;
        PassWord.clear();
      }
      hostPort = a.substr(at + 1);
    } else {
      UserName = "anonymous";
      PassWord = std::string(kAnonymousPassword);
    }
    port = ConnectPort = hostAndPort(hostPort, 21);
    FileFtpPathName = path.substr(1);
    scheme_ = Scheme::Ftp;
  } else if (startsNoCase(t, "http://") || startsNoCase(t, "https://")) {
    const bool secure = startsNoCase(t, "https://");
    auto [a, path] = splitHost(std::string_view(t).substr(secure ? 8 : 7));
    ConnectPort = hostAndPort(a, 0);
    FileFtpPathName = path;
    scheme_ = secure ? Scheme::Https : Scheme::Http;
  } else if (startsNoCase(t, "mms://")) {
    auto [a, path] = splitHost(std::string_view(t).substr(6));
    Server = a;
    FileFtpPathName = path;
    ConnectPort = 1775;
    scheme_ = Scheme::Mms;
    if (text::Trim(Server).empty()) refusal_ = "地址中没有主机名";
  } else {
    scheme_ = Scheme::Other;
    const auto colon = t.find("://");
    refusal_ = colon == std::string::npos || colon == 0
                   ? "地址须以 http://、https://、ftp:// 或 mms:// 开头"
                   : "不支持“" + t.substr(0, colon) + "://”地址，只能下载 http://、https://、ftp:// 或 mms:// 地址";
  }
}

void Downloader::SetFilePrefix(std::string_view value) {
  std::string s = removeAll(std::string(value), "*'? |,");
  s = text::Replace(s, "@NULL", "", Compare::Text);
  filePrefix_ = text::Len(s) < 2 ? "" : s;
}

void Downloader::SetFileSuffix(std::string_view value) {
  std::string s = removeAll(std::string(value), "*'? |,");
  fileSuffix_ = text::Len(s) < 2 ? "" : s;
}

std::string Downloader::GetFileEXT() const {
  auto dot = FileFtpPathName.rfind('.');
  if (dot == std::string::npos) raise(err::InvalidProcedureCall);
  return FileFtpPathName.substr(dot);
}

std::string Downloader::GetFullFilePath() {
  std::string path = removeAll(text::Replace(FileFtpPathName, "\\", "/"), "'?");
  path = CheckNamestr(path);
  if (!PlusPrefix) filePrefix_.clear();
  std::string name;
  // The remote side names the file: whatever it sends, the name stays one name in the folder.
  if (AutoRename == 1) {
    name = saveFilePath_ + safeFileName(filePrefix_ + GetRndFileName());
  } else {
    auto slash = path.rfind('/');
    name = saveFilePath_ + safeFileName(filePrefix_ + (slash == std::string::npos ? path : path.substr(slash + 1)));
  }
  return AddFileSuffix(name);
}

std::string Downloader::AddFileSuffix(std::string_view strName) const {
  std::string s(strName);
  if (!fileSuffix_.empty()) {
    auto dot = s.rfind('.');
    if (dot != std::string::npos) s = s.substr(0, dot) + fileSuffix_ + s.substr(dot);
    else s += fileSuffix_;
  }
  return text::Trim(s);
}

std::string Downloader::GenFileName() const {
  std::string s = removeAll(text::Replace(SaveFile, "\\", "/"), "'?");
  auto slash = s.rfind('/');
  const std::string written = slash == std::string::npos ? s : s.substr(slash + 1);
  // The name of the file on disk was already decoded once: a second decoding that would
  // make a path or markup of it ("..%2Fx.zip") would name another file than the one written.
  std::string decoded = URLDecode(written);
  return safeFileName(decoded) == decoded ? decoded : written;
}

std::string Downloader::GetRndFileName() const {
  std::random_device seed;
  std::mt19937 gen(seed());
  int n = std::uniform_int_distribution<int>(100, 999)(gen);
  DateParts d = dateParts(now());
  return std::to_string(d.year) + std::to_string(d.month) + std::to_string(d.day) + std::to_string(d.hour) +
         std::to_string(d.minute) + std::to_string(d.second) + std::to_string(n) + GetFileEXT();
}

std::string Downloader::CheckPath(std::string_view sPath) {
  std::string s = text::Trim(sPath);
  if (s.empty() || s.back() == '/' || s.back() == '\\') return s;
  return s + "/";
}

bool Downloader::CheckFileType(std::string_view strFile) {
  if (text::Trim(strFile).empty()) return false;
  auto dot = strFile.rfind('.');
  std::string tail = dot == std::string_view::npos ? "" : std::string(strFile.substr(dot));
  for (std::string_view bad : {"?", ":", "=", "&", "/", "htm"})
    if (text::InStr(tail, bad, Compare::Text) > 0) return false;
  return true;
}

bool Downloader::CheckAllowedExt(std::string_view value) const {
  if (text::Trim(value).empty()) return false;
  auto dot = value.rfind('.');
  std::string ext = text::Trim(text::LCase(dot == std::string_view::npos ? value : value.substr(dot + 1)));
  if (InceptExt.empty()) return true;
  for (const auto& item : text::Split(InceptExt, ","))
    if (text::Trim(text::LCase(item)) == ext) return true;
  return false;
}

std::string Downloader::CheckNamestr(std::string_view strName) const {
  std::string s(strName);
  for (const auto& item : text::Split(FilterName, "|"))
    if (!item.empty()) s = text::Replace(s, item, "", Compare::Text);
  return s;
}

std::string Downloader::URLDecode(std::string_view str) { return toolkit::DecodeUrlTextAnyLength(str); }

bool Downloader::CreatedPathEx(std::string_view sPath) {
  try {
    std::string s = text::Replace(text::Replace(sPath, "\\", "/"), "//", "/");
    if (text::Len(s) <= 2) return true;
    // Only folders inside the site root are made.
    std::string physical = toolkit::resolveSitePath(s);
    if (physical.empty()) return false;
    if (fs::isDirectory(physical)) return true;
    return fs::createDirectories(physical);
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace tv::transfer
