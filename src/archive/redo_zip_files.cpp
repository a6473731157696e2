// RedoZipFile's file utilities. Each one acts inside the site only: a path that maps
// elsewhere fails with the member's failure value.
#include <cmath>
#include <cstdint>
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

// Every path and pattern in these members passes through this toolkit separator normalisation
// before it is trimmed or resolved.
std::string slashes(std::string_view path) { return toolkit::normaliseSeparators(path); }

// Trims, normalises and maps the path into the site. The members below treat an empty result as a
// path that maps elsewhere and return their failure value.
std::string resolved(const std::string& path) { return toolkit::resolveSitePath(slashes(text::Trim(path))); }

std::vector<fs::Entry> matching(const std::string& pattern, bool folders) {
  return toolkit::matchingEntries(slashes(text::Trim(pattern)), folders);
}

bool createBelowRoot(const std::string& target) { return toolkit::createFoldersBelowRoot(target); }

// gmtime_r breaks the time into UTC fields, not local ones. tm counts years from 1900 and months
// from 0, hence the two offsets. With dateOnly the Date is built from year, month and day alone,
// and the time of day is dropped.
Date calendarOf(const std::timespec& t, bool dateOnly) {
  std::tm tm{};
  std::time_t s = t.tv_sec;
  gmtime_r(&s, &tm);
  if (dateOnly) return makeDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
  return makeDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

}  // namespace

// Appends a '/' only when the trimmed path lacks one. An empty or all-blank path stays empty
// rather than becoming "/".
std::string RedoZipFile::CheckPath(const std::string& sPath) {
  std::string p = text::Trim(sPath);
  if (!p.empty() && p.back() != '/') p += '/';
  return p;
}

// At most two trailing separators go, and never the last remaining character. So "a///" becomes
// "a/" and "/" stays "/".
std::string RedoZipFile::ChkPath(const std::string& sPath) {
  std::string p = text::Trim(slashes(sPath));
  // The separator that is the whole path is the root itself, not a trailing one.
  for (int i = 0; i < 2 && p.size() > 1 && p.back() == '/'; ++i) p.pop_back();
  return p;
}

// Empty input is false before any resolving. A path that resolves to nothing is false as well.
bool RedoZipFile::FolderExists(const std::string& sPath) const {
  if (sPath.empty()) return false;
  std::string p = resolved(sPath);
  return !p.empty() && fs::exists(p);
}

// A normalised path under three characters counts as done and returns true without creating
// anything. An existing folder returns true too. Only otherwise are folders created below the
// root.
bool RedoZipFile::CreatPathEx(const std::string& sPath) const {
  std::string p = slashes(sPath);
  if (text::Len(p) < 3 || FolderExists(p)) return true;
  return createBelowRoot(resolved(p));
}

// Unlike CreatPathEx, this writes the normalised path back into the caller's argument. A blank
// path fails here instead of succeeding.
bool RedoZipFile::vbCreatPathEx(std::string& sPath) const {
  sPath = slashes(sPath);
  if (text::Trim(sPath).empty()) return false;
  if (FolderExists(sPath)) return true;
  return createBelowRoot(resolved(sPath));
}

// Only a regular file at the resolved path is removed, with true passed as removeFile's second
// argument.
bool RedoZipFile::KillFile(const std::string& fromPath) const {
  std::string p = resolved(fromPath);
  if (!p.empty() && fs::isFile(p)) fs::removeFile(p, true);
  return false;
}

// A FailIfEx of 0 passes true as copyFile's third argument, and any other value passes false. The
// source must be an existing file, and both ends must resolve.
bool RedoZipFile::CopyToFile(const std::string& SoureFile, const std::string& NewFile, int32_t FailIfEx) const {
  std::string from = resolved(SoureFile), to = resolved(NewFile);
  if (from.empty() || to.empty() || !fs::isFile(from)) return false;
  return fs::copyFile(from, to, FailIfEx == 0);
}

// The source is checked with exists rather than isFile before fs::move is called, and both ends
// must resolve inside the site.
bool RedoZipFile::RemoveToFile(const std::string& SoureFile, const std::string& NewFile) const {
  std::string from = resolved(SoureFile), to = resolved(NewFile);
  if (from.empty() || to.empty() || !fs::exists(from)) return false;
  return fs::move(from, to);
}

bool RedoZipFile::ChkBoolean(const Variant& Values) { return toolkit::VBProcess::ChkBoolean(Values); }

// Runs a clsFindFile search with pattern "*.*" and true as its third argument, then returns the
// total size of the files it found.
double RedoZipFile::GetFolderSize(const std::string& strFolderPath) const {
  maint::clsFindFile find;
  find.BeginSearch(strFolderPath, "*.*", true);
  return find.srTotalSizeOfFilesFound();
}

// SizeType 1, 2 or 3 divides by 1024, 1048576 or 1073741824; any other value keeps bytes. For
// example, 1536000 bytes with SizeType 2 is 1.4648, rounded to 1.46, then made whole as 1. No
// match gives 0, and values above INT32_MAX are clipped to it.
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

// The first match of the resolved pattern is used. DateType 1 gives its write time, 2 gives the
// access time's day alone, and any other value gives the creation time. An empty pattern or no
// match gives Date{0}.
Date RedoZipFile::FindFileTime(const std::string& strFileName, int DateType) const {
  std::string pattern = toolkit::resolveSitePattern(slashes(text::Trim(strFileName)));
  auto e = pattern.empty() ? std::nullopt : fs::findFirst(pattern);
  if (!e) return Date{0};
  if (DateType == 1) return calendarOf(e->written, false);
  if (DateType == 2) return calendarOf(e->accessed, true);
  return calendarOf(e->created, false);
}

// Year, month and day carry the Chinese date marks. The hour is unpadded while minutes and seconds
// have two digits.
std::string RedoZipFile::FormatFileDate(double dt) {
  DateParts p = dateParts(Date{dt});
  char buf[64];
  std::snprintf(buf, sizeof buf, "%d年%d月%d日 %d:%02d:%02d", p.year, p.month, p.day, p.hour, p.minute, p.second);
  return buf;
}

namespace {

// A byte count with thousands separators. Whole counts up to 2^53 (every one a double holds
// exactly) are printed digit for digit; the general number format keeps 15 digits only.
std::string groupedBytes(double size) {
  // Worked example: 1234567 has seven digits, and a comma goes before index 1 and index 4, where
  // the count of remaining digits is a multiple of 3, giving 1,234,567. Negative, fractional and
  // larger values go to formatNumber instead.
  constexpr double kExact = 9007199254740992.0;  // 2^53
  if (size < 0 || size > kExact || size != std::trunc(size)) return formatNumber(size, "#,##0");
  const std::string digits = std::to_string(static_cast<uint64_t>(size));
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

}  // namespace

// Below 1024, and for NaN because the comparison fails, the toolkit's format is used. k, the whole
// KB count of the rounded size, picks the unit and the decimals. For example, 5000 gives k=4 and
// "4.88KB (5,000 Bytes)", while 2000000 gives k=1953 and "1.91MB (2,000,000 Bytes)".
std::string RedoZipFile::FormatFileSize(double Size) {
  if (!(Size >= 1024)) return toolkit::VBProcess::FormatFileSize(Size);
  const double rounded = std::nearbyint(Size);
  const double k = std::floor(rounded / 1024);
  std::string shortForm;
  if (k < 10) shortForm = formatNumber(Size / 1024, "0.00") + "KB";
  else if (k < 100) shortForm = formatNumber(Size / 1024, "0.0") + "KB";
  else if (k < 1000) shortForm = formatNumber(Size / 1024, "0") + "KB";
  else if (k < 10000) shortForm = formatNumber(Size / 1048576, "0.00") + "MB";
  else if (k < 100000) shortForm = formatNumber(Size / 1048576, "0.0") + "MB";
  else if (k < 1000000) shortForm = formatNumber(Size / 1048576, "0") + "MB";
  else shortForm = formatNumber(Size / 1048576 / 1024, "0.00") + "GB";  // however many
  return shortForm + " (" + groupedBytes(Size) + " Bytes)";
}

// Entries are matched with folders=false, and blnForce goes to each removal. The result is true
// even when nothing matches.
bool RedoZipFile::DeleteFiles(const std::string& sFilePath, bool blnForce) const {
  for (const auto& e : matching(sFilePath, false)) fs::removeFile(e.path, blnForce);
  return true;
}

// Entries are matched with folders=true, and each matching tree is removed with blnForce. The
// result is true even when nothing matches.
bool RedoZipFile::DeleteFolders(const std::string& sDirPath, bool blnForce) const {
  for (const auto& e : matching(sDirPath, true)) fs::removeTree(e.path, blnForce);
  return true;
}

}  // namespace tv::archive
