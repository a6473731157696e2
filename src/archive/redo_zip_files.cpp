// RedoZipFile's file utilities. Each one acts inside the site only: a path that maps
// elsewhere fails with the member's failure value.
#include <cmath>
#include <ctime>
#include <limits>

#include "archive/redo_zip_file.h"
#include "maint/find_file.h"
#include "platform/automation/convert.h"
#include "platform/fs/fs.h"
#include "platform/text/strings.h"
#include "toolkit/sitepath.h"
#include "toolkit/vbprocess.h"

namespace tv::archive {

namespace {

std::string slashes(std::string_view path) { return toolkit::normaliseSeparators(path); }

std::string resolved(const std::string& path) { return toolkit::resolveSitePath(slashes(text::Trim(path))); }

std::vector<fs::Entry> matching(const std::string& pattern, bool folders) {
  return toolkit::matchingEntries(slashes(text::Trim(pattern)), folders);
}

bool createBelowRoot(const std::string& target) { return toolkit::createFoldersBelowRoot(target); }

Date calendarOf(const std::timespec& t, bool dateOnly) {
  std::tm tm{};
  std::time_t s = t.tv_sec;
  gmtime_r(&s, &tm);
  if (dateOnly) return makeDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
  return makeDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

}  // namespace

std::string RedoZipFile::CheckPath(const std::string& sPath) {
  std::string p = text::Trim(sPath);
  if (!p.empty() && p.back() != '/') p += '/';
  return p;
}

std::string RedoZipFile::ChkPath(const std::string& sPath) {
  std::string p = text::Trim(slashes(sPath));
  for (int i = 0; i < 2 && !p.empty() && p.back() == '/'; ++i) p.pop_back();
  return p;
}

bool RedoZipFile::FolderExists(const std::string& sPath) const {
  if (sPath.empty()) return false;
  std::string p = resolved(sPath);
  return !p.empty() && fs::exists(p);
}

bool RedoZipFile::CreatPathEx(const std::string& sPath) const {
  std::string p = slashes(sPath);
  if (text::Len(p) < 3 || FolderExists(p)) return true;
  return createBelowRoot(resolved(p));
}

bool RedoZipFile::vbCreatPathEx(std::string& sPath) const {
  sPath = slashes(sPath);
  if (text::Trim(sPath).empty()) return false;
  if (FolderExists(sPath)) return true;
  return createBelowRoot(resolved(sPath));
}

bool RedoZipFile::KillFile(const std::string& fromPath) const {
  std::string p = resolved(fromPath);
  if (!p.empty() && fs::isFile(p)) fs::removeFile(p, true);
  return false;
}

bool RedoZipFile::CopyToFile(const std::string& SoureFile, const std::string& NewFile, int32_t FailIfEx) const {
  std::string from = resolved(SoureFile), to = resolved(NewFile);
  if (from.empty() || to.empty() || !fs::isFile(from)) return false;
  return fs::copyFile(from, to, FailIfEx == 0);
}

bool RedoZipFile::RemoveToFile(const std::string& SoureFile, const std::string& NewFile) const {
  std::string from = resolved(SoureFile), to = resolved(NewFile);
  if (from.empty() || to.empty() || !fs::exists(from)) return false;
  return fs::move(from, to);
}

bool RedoZipFile::ChkBoolean(const Variant& Values) { return toolkit::VBProcess::ChkBoolean(Values); }

double RedoZipFile::GetFolderSize(const std::string& strFolderPath) const {
  maint::clsFindFile find;
  find.BeginSearch(strFolderPath, "*.*", true);
  return find.srTotalSizeOfFilesFound();
}

int32_t RedoZipFile::FindFileSize(const std::string& strFindFileName, int SizeType) const {
  std::string pattern = toolkit::resolveSitePattern(slashes(text::Trim(strFindFileName)));
  auto e = pattern.empty() ? std::nullopt : fs::findFirst(pattern);
  double bytes = e ? static_cast<double>(e->size) : 0.0;
  double value = bytes;
  if (SizeType >= 1 && SizeType <= 3) {
    double unit = SizeType == 1 ? 1024.0 : SizeType == 2 ? 1048576.0 : 1048576.0 * 1024.0;
    // Formatted with two decimals, then made whole with halves going to the even number.
    value = std::nearbyint(std::round(bytes / unit * 100.0) / 100.0);
  }
  constexpr double kMax = std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(value > kMax ? kMax : value);
}

Date RedoZipFile::FindFileTime(const std::string& strFileName, int DateType) const {
  std::string pattern = toolkit::resolveSitePattern(slashes(text::Trim(strFileName)));
  auto e = pattern.empty() ? std::nullopt : fs::findFirst(pattern);
  if (!e) return Date{0};
  if (DateType == 1) return calendarOf(e->written, false);
  if (DateType == 2) return calendarOf(e->accessed, true);
  return calendarOf(e->created, false);
}

std::string RedoZipFile::FormatFileDate(double dt) {
  DateParts p = dateParts(Date{dt});
  char buf[64];
  std::snprintf(buf, sizeof buf, "%d年%d月%d日 %d:%02d:%02d", p.year, p.month, p.day, p.hour, p.minute, p.second);
  return buf;
}

std::string RedoZipFile::FormatFileSize(double Size) { return toolkit::VBProcess::FormatFileSize(Size); }

bool RedoZipFile::DeleteFiles(const std::string& sFilePath, bool blnForce) const {
  for (const auto& e : matching(sFilePath, false)) fs::removeFile(e.path, blnForce);
  return true;
}

bool RedoZipFile::DeleteFolders(const std::string& sDirPath, bool blnForce) const {
  for (const auto& e : matching(sDirPath, true)) fs::removeTree(e.path, blnForce);
  return true;
}

}  // namespace tv::archive
