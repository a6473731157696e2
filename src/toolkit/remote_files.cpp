// VBProcess: copying remote files to the site (SaveRemoteFile) and localising the images of a
// captured body (RemoteToLocal). Files are written through a temporary file renamed into
// place, so a failed or cut transfer leaves neither half a file nor a damaged old one.
#include <optional>
#include <vector>

#include "platform/fs/fs.h"
#include "platform/http/http.h"
#include "platform/text/regexp.h"
#include "platform/text/strings.h"
#include "toolkit/free_name.h"
#include "toolkit/vbprocess.h"

namespace tv::toolkit {

namespace {

// Bodies shorter than this are error pages or empty answers, not files.
constexpr size_t kMinBodyBytes = 100;
// How often a random name that is already taken is drawn again before giving up.
constexpr int kNameDraws = 50;

// The body of a remote file that may be saved: fetched with the address itself as referrer,
// answered completely with a status of at most 300, at least the minimum size and within the
// object's maximum size. nullopt otherwise.
// The reason of a refusal goes to refused.
std::optional<std::string> fetchSavableBody(const std::string& url, int32_t maxSizeKB,
                                            std::vector<RefusedFile>& refused) {
  http::Response res;
  auto refuse = [&](std::string reason) {
    refused.push_back(RefusedFile{url, std::move(reason)});
    return std::nullopt;
  };
  try {
    http::Request req;
    req.url = url;
    req.headers.emplace_back("Referer", url);
    res = http::send(req);
  } catch (const std::exception& e) {
    return refuse(std::string("没有取到（") + e.what() + "）");
  }
  if (!res.completed) return refuse("没有取到" + (res.error.empty() ? "" : "（" + res.error + "）"));
  if (res.status > 300) return refuse("服务器答复 " + std::to_string(res.status));
  if (res.body.size() < kMinBodyBytes) return refuse("文件太小（" + std::to_string(res.body.size()) + " 字节）");
  if (maxSizeKB > 0 && res.body.size() > static_cast<uint64_t>(maxSizeKB) * 1024)
    return refuse("文件超过 " + std::to_string(maxSizeKB) + " KB 的限制");
  return std::move(res.body);
}

// The image addresses of a body, in order, each once (letter case ignored).
std::vector<std::string> imageAddresses(const std::string& html, const std::string& allowExt) {
  text::RegExp re(
      R"(((http|https|ftp|rtsp|mms):(\/\/|\\\\){1}(([A-Za-z0-9_-])+[.]){1,}(net|com|cn|org|cc|tv|[0-9]{1,3})(\S*\/)((\S)+[.]{1}()" +
          allowExt + ")))",
      true, true);
  std::vector<std::string> out, seen;
  for (const auto& m : re.Execute(html)) {
    std::string key = text::UCase(m.Value);
    bool dup = false;
    for (const auto& s : seen) dup = dup || s == key;
    if (dup) continue;
    seen.push_back(std::move(key));
    out.push_back(m.Value);
  }
  return out;
}

}  // namespace

bool VBProcess::SaveRemoteFile(const std::string& localFileName, const std::string& remoteFileUrl) {
  std::string target = CheckMapPath(localFileName, false);
  if (target.empty()) return false;
  // Opening the temporary file first also tells whether the folder exists, before any transfer.
  fs::AtomicFile file;
  if (!file.open(target)) return false;
  auto body = fetchSavableBody(remoteFileUrl, maxSizeKB, RefusedFiles);
  return body && file.write(*body) && file.commit(true);
}

std::string VBProcess::SaveRemoteFileAsNew(const std::string& localFolder, const std::string& name,
                                           const std::string& remoteFileUrl) {
  std::string folder = CheckMapPath(localFolder, true);
  if (folder.empty()) return "";
  if (folder.back() != '/') folder += '/';
  fs::AtomicFile file;
  if (!file.open(folder + name)) return "";
  auto body = fetchSavableBody(remoteFileUrl, maxSizeKB, RefusedFiles);
  if (!body || !file.write(*body)) return "";
  return commitUnderFreeName(file, folder, name);
}

std::string VBProcess::RemoteToLocal(const std::string& sHTML, const std::string& strPath) {
  std::vector<std::string> addresses;
  try {
    addresses = imageAddresses(sHTML, AllowExt);
  } catch (const std::exception&) {
    // An extension list that makes no valid pattern localises nothing.
    return sHTML;
  }
  if (addresses.empty()) {
    PathFileName.clear();
    return sHTML;
  }
  size_t upload = strPath.rfind("UploadPic");
  std::string tail = upload == std::string::npos ? strPath : strPath.substr(upload);

  std::string html = sHTML;
  for (const auto& address : addresses) {
    try {
      size_t dot = address.rfind('.');
      std::string ext = address.substr(dot + 1);
      std::string name = GetRndFileName(ext);
      fs::AtomicFile file;
      if (!file.open(CheckMapPath(strPath + name, false))) continue;
      auto body = fetchSavableBody(address, maxSizeKB, RefusedFiles);
      if (!body || !file.write(*body)) continue;
      // Two images drawn the same name within one second must not overwrite each other: a
      // taken name is drawn again, and when the draws keep hitting taken names every
      // number of that second is tried in turn.
      bool saved = file.commit(false);
      for (int draw = 1; !saved && file.targetExisted() && draw < kNameDraws; ++draw) {
        name = GetRndFileName(ext);
        saved = file.commitAs(CheckMapPath(strPath + name, false), false);
      }
      std::string stem = name.substr(0, name.size() - ext.size() - 4);  // before "nnn." + ext
      for (int r = 100; !saved && file.targetExisted() && r <= 999; ++r) {
        std::string candidate = stem + std::to_string(r) + "." + ext;
        if (file.commitAs(CheckMapPath(strPath + candidate, false), false)) {
          saved = true;
          name = candidate;
        }
      }
      if (!saved) continue;
      PathFileName += "|" + tail + name;
      html = text::Replace(html, address, strPath + name, text::Compare::Text);
    } catch (const std::exception&) {
      // One address that fails stays remote; the others still go.
    }
  }
  return html;
}

}  // namespace tv::toolkit
