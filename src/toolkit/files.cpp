// VBProcess: paths and file operations, and the by-name table of every image, path and file
// member (names in file_names.cpp, remote copies in remote_files.cpp). Every operation acts
// only inside the site root; a path that leads elsewhere fails with the member's failure value.
#include <limits>

#include "platform/automation/convert.h"
#include "platform/fs/fs.h"
#include "platform/text/strings.h"
#include "toolkit/sitepath.h"
#include "toolkit/vbprocess.h"

namespace tv::toolkit {

namespace {

// The mapped folder chain vbCreatPathEx and CreatedPathEx work on; "" when refused.
std::string creationTarget(std::string_view sPath) { return resolveSitePath(normaliseSeparators(sPath)); }

}  // namespace

std::string VBProcess::CheckMapPath(const std::string& strPath, bool lastBacklash) {
  std::string p = normaliseSeparators(text::Trim(strPath));
  if (p.empty()) p = ".";
  std::string out = resolveSitePath(p);
  // An unmappable path gives "" with or without the separator: a lone "/" would name the
  // file system's root to a caller that appends a file name.
  if (out.empty()) return "";
  if (out.back() != '/') out += '/';
  if (!lastBacklash) out.pop_back();
  return out;
}

std::string VBProcess::CheckPath(const std::string& sPath) {
  std::string p = text::Trim(sPath);
  if (!p.empty() && p.back() != '/' && p.back() != '\\') p += '/';
  return p;
}

bool VBProcess::FolderExists(const std::string& sPath) {
  if (sPath.empty()) return false;
  std::string p = resolveSitePath(sPath);
  return !p.empty() && fs::exists(p);
}

bool VBProcess::CreatedPathEx(const std::string& sPath) {
  std::string p = normaliseSeparators(sPath);
  if (text::Len(p) < 3) return true;
  return createFoldersBelowRoot(resolveSitePath(p));
}

bool VBProcess::vbCreatPathEx(const std::string& sPath) {
  if (text::Trim(sPath).empty()) return false;
  return createFoldersBelowRoot(creationTarget(sPath));
}

bool VBProcess::DeleteFiles(const std::string& sFilePath, bool blnForce) {
  auto found = matchingEntries(sFilePath, false);
  if (found.empty()) return false;
  bool ok = true;
  for (const auto& e : found) ok = fs::removeFile(e.path, blnForce) && ok;
  return ok;
}

bool VBProcess::DeleteFolders(const std::string& sDirPath, bool blnForce) {
  auto found = matchingEntries(sDirPath, true);
  if (found.empty()) return false;
  bool ok = true;
  for (const auto& e : found) ok = fs::removeTree(e.path, blnForce) && ok;
  return ok;
}

bool VBProcess::MoveFolders(const std::string& souDirPath, const std::string& newDirPath) {
  std::string from = resolveSitePath(souDirPath), to = resolveSitePath(newDirPath);
  while (from.size() > 1 && from.back() == '/') from.pop_back();
  while (to.size() > 1 && to.back() == '/') to.pop_back();
  if (from.empty() || to.empty() || from == siteRoot() || !fs::isDirectory(from) || fs::exists(to)) return false;
  return fs::move(from, to);
}

bool VBProcess::MoveFiles(const std::string& souFilePath, const std::string& newFilePath) {
  std::string from = resolveSitePath(souFilePath), to = resolveSitePath(newFilePath);
  if (from.empty() || to.empty() || fs::exists(to) || !fs::isFile(from)) return false;
  // A move that fails is reported as one: the caller must not think the file is where it is not.
  return fs::move(from, to);
}

int32_t VBProcess::FindFileSize(const std::string& strFindFileName) {
  std::string pattern = resolveSitePattern(text::Trim(strFindFileName));
  if (pattern.empty()) return 0;
  auto e = fs::findFirst(pattern);
  if (!e) return 0;
  // A size beyond the 32-bit result is reported as the largest one rather than a wrong small one.
  constexpr uint64_t kMax = static_cast<uint64_t>(std::numeric_limits<int32_t>::max());
  return static_cast<int32_t>(e->size > kMax ? kMax : e->size);
}

void addFileMembers(MemberTable<VBProcess>& t) {
  using V = VBProcess;
  t.get("PathFileName", [](V& s) { return Variant(s.PathFileName); });
  t.let("PathFileName", [](V& s, const Variant& v) { s.PathFileName = toText(v); });
  t.get("AllFileName", [](V& s) { return Variant(s.PathFileName); });
  t.let("MaxSize", [](V& s, const Variant& v) { s.maxSizeKB = toLong(v); });
  t.method("RemoteToLocal", 2, 2, [](V& s, Args& a) { return Variant(s.RemoteToLocal(toText(a[0]), toText(a[1]))); });
  t.method("SaveRemoteFile", 2, 2,
           [](V& s, Args& a) { return Variant(s.SaveRemoteFile(toText(a[0]), toText(a[1]))); });
  t.method("BuildDatePath", 1, 1, [](V& s, Args& a) { return Variant(s.BuildDatePath(toInteger(a[0]))); });
  t.method("GetRndFileName", 1, 1, [](V& s, Args& a) { return Variant(s.GetRndFileName(toText(a[0]))); });
  t.method("HtmlRndFileName", 0, 0, [](V& s, Args&) { return Variant(s.HtmlRndFileName()); });
  t.method("GetFileExtName", 1, 1, [](V& s, Args& a) { return Variant(s.GetFileExtName(toText(a[0]))); });
  t.method("CheckMapPath", 1, 2, [](V& s, Args& a) {
    return Variant(s.CheckMapPath(toText(a[0]), toBool(argOr(a, 1, Variant(true)))));
  });
  t.method("CheckPath", 1, 1, [](V& s, Args& a) { return Variant(s.CheckPath(toText(a[0]))); });
  t.method("FolderExists", 1, 1, [](V& s, Args& a) { return Variant(s.FolderExists(toText(a[0]))); });
  t.method("CreatedPathEx", 1, 1, [](V& s, Args& a) { return Variant(s.CreatedPathEx(toText(a[0]))); });
  t.method("vbCreatPathEx", 1, 1, [](V& s, Args& a) {
    std::string given = toText(a[0]);
    bool ok = s.vbCreatPathEx(given);
    // The caller's variable receives the path the folders were made for.
    if (!text::Trim(given).empty()) {
      std::string mapped = creationTarget(given);
      a[0] = Variant(mapped.empty() ? normaliseSeparators(given) : mapped);
    }
    return Variant(ok);
  });
  t.method("DeleteFiles", 1, 2, [](V& s, Args& a) {
    return Variant(s.DeleteFiles(toText(a[0]), toBool(argOr(a, 1, Variant(true)))));
  });
  t.method("DeleteFolders", 1, 2, [](V& s, Args& a) {
    return Variant(s.DeleteFolders(toText(a[0]), toBool(argOr(a, 1, Variant(true)))));
  });
  t.method("MoveFolders", 2, 2, [](V& s, Args& a) { return Variant(s.MoveFolders(toText(a[0]), toText(a[1]))); });
  t.method("MoveFiles", 2, 2, [](V& s, Args& a) { return Variant(s.MoveFiles(toText(a[0]), toText(a[1]))); });
  t.method("FindFileSize", 1, 1, [](V& s, Args& a) { return Variant(s.FindFileSize(toText(a[0]))); });
}

}  // namespace tv::toolkit
