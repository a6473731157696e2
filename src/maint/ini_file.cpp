// clsIniFile: an INI reader and writer over whole-file reads and atomic whole-file writes.
#include "maint/ini_file.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <unistd.h>

#include "platform/automation/convert.h"
#include "platform/automation/registry.h"
#include "platform/fs/fs.h"
#include "platform/text/strings.h"
#include "toolkit/sitepath.h"

namespace tv::maint {

namespace {

constexpr long kSettingBuffer = 255;
constexpr long kKeyBuffer = 1024;
// GetSetting and GetIniKey keep one less than their buffer size, so values come back at most 254
// and 1023 characters long. GetSection counts each key name plus one terminator against 2500 and
// keeps one place for the closing terminator.
constexpr size_t kSectionBuffer = 2500;

// A CR before each LF is dropped, so CRLF and LF files read alike. A final newline adds no empty
// line: for "a=1\n", i reaches 4, the size, and the loop ends. An empty path or a failed read
// gives no lines.
std::vector<std::string> readLines(const std::string& path) {
  std::vector<std::string> lines;
  if (path.empty()) return lines;
  auto content = fs::readFile(path);
  if (!content) return lines;
  size_t i = 0;
  while (i < content->size()) {
    size_t j = content->find('\n', i);
    if (j == std::string::npos) j = content->size();
    std::string line = content->substr(i, j - i);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    i = j + 1;
  }
  return lines;
}

// Every line, the last included, ends in CRLF. An empty path refuses the write, so a refused INI
// path never creates a file.
bool writeLines(const std::string& path, const std::vector<std::string>& lines) {
  if (path.empty()) return false;
  std::string out;
  for (const auto& l : lines) out += l + "\r\n";
  return fs::writeFileAtomic(path, out);
}

// The section name of a "[name]" line.
std::optional<std::string> sectionOf(const std::string& line) {
  // Inner spaces are trimmed, so "[ Main ]" names "Main". "[]" passes the size check and names the
  // empty section.
  std::string t = text::Trim(line);
  if (t.size() < 2 || t.front() != '[' || t.back() != ']') return std::nullopt;
  return text::Trim(t.substr(1, t.size() - 2));
}

// The key of a "key=value" line.
std::optional<std::string> keyOf(const std::string& line) {
  // The line splits at its first "=", so a value may itself hold "=". Lines without "=" never
  // match a key.
  size_t eq = line.find('=');
  if (eq == std::string::npos) return std::nullopt;
  return text::Trim(line.substr(0, eq));
}

// Called only on lines that findKey matched, which hold "=".
std::string valueOf(const std::string& line) { return text::Trim(line.substr(line.find('=') + 1)); }

// Index range [begin, end) of the body of the first matching section; nullopt when absent.
std::optional<std::pair<size_t, size_t>> findSection(const std::vector<std::string>& lines, const std::string& section) {
  // Only the first section with the name counts; later ones with the same name are invisible to
  // every operation. For the lines "[a]", "x=1", "[b]", section a gives the body (1, 2).
  for (size_t i = 0; i < lines.size(); ++i) {
    auto name = sectionOf(lines[i]);
    if (!name || !text::EqualsNoCase(*name, text::Trim(section))) continue;
    size_t end = i + 1;
    while (end < lines.size() && !sectionOf(lines[end])) ++end;
    return std::make_pair(i + 1, end);
  }
  return std::nullopt;
}

std::optional<size_t> findKey(const std::vector<std::string>& lines, std::pair<size_t, size_t> body, const std::string& key) {
  for (size_t i = body.first; i < body.second; ++i) {
    auto k = keyOf(lines[i]);
    if (k && text::EqualsNoCase(*k, text::Trim(key))) return i;
  }
  return std::nullopt;
}

// True when a name or value can be written as given: a line break or NUL would start lines
// (sections, keys) the caller never named, "=" in a key would cut it into another key, and a
// key opening with "[" could close as a "[section]" line.
bool writable(const std::string& section, const std::string& key, const std::string& value) {
  // The view is three bytes long, so the NUL is searched for too. A plain literal would end at the
  // NUL.
  for (const std::string* s : {&section, &key, &value})
    if (s->find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) return false;
  std::string k = text::Trim(key);
  // SaveSetting rejects a blank key before this, so k has a first character.
  return k.find('=') == std::string::npos && k.front() != '[';
}

// A value as the readers hand it out: every NUL dropped, then trimmed of spaces.
std::string withoutNuls(std::string value) {
  value.erase(std::remove(value.begin(), value.end(), '\0'), value.end());
  return text::Trim(value);
}

// The file is read afresh on every call. nullopt (missing) is kept apart from an empty value.
std::optional<std::string> readValue(const std::string& path, const std::string& section, const std::string& key) {
  auto lines = readLines(path);
  auto body = findSection(lines, section);
  if (!body) return std::nullopt;
  auto at = findKey(lines, *body, key);
  if (!at) return std::nullopt;
  return valueOf(lines[*at]);
}

#ifndef TV_SHARE_FROM_BIN
#define TV_SHARE_FROM_BIN "../share/tolvamer"
#endif

// <folder of this program>/../share/tolvamer as installed (the build tree links the same).
std::string installedShareFolder() {
  std::string buf(4096, '\0');
  // readlink does not end its result with a NUL; n is the length. On failure the path becomes
  // "./quorin.ini", relative to the working directory.
  ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  if (n <= 0) return ".";
  buf.resize(static_cast<size_t>(n));
  return fs::folderOf(buf) + TV_SHARE_FROM_BIN;
}

}  // namespace

std::string defaultIniPath() {
  std::string folder;
  // A non-empty TOLVAMER_SHARE wins over the executable's folder.
  if (const char* env = std::getenv("TOLVAMER_SHARE"); env && *env) folder = env;
  else folder = installedShareFolder();
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder + "quorin.ini";
}

clsIniFile::clsIniFile() : path_(defaultIniPath()) {}

void clsIniFile::setIniPath(const std::string& path) { path_ = toolkit::resolveSitePath(text::Trim(path)); }

void clsIniFile::DeleteSection(const std::string& section) {
  auto lines = readLines(path_);
  auto body = findSection(lines, section);
  if (!body) return;
  // Erases from the header line (body start minus one) to the body's end. This includes the blank
  // lines before the next section. Only the first section with the name goes.
  lines.erase(lines.begin() + static_cast<long>(body->first - 1), lines.begin() + static_cast<long>(body->second));
  writeLines(path_, lines);
}

void clsIniFile::DeleteKey(const std::string& sectionName, const std::string& keyWord) {
  auto lines = readLines(path_);
  auto body = findSection(lines, sectionName);
  if (!body) return;
  auto at = findKey(lines, *body, keyWord);
  if (!at) return;
  // Only the first matching key goes; a later duplicate then becomes the one readers see.
  lines.erase(lines.begin() + static_cast<long>(*at));
  writeLines(path_, lines);
}

int16_t clsIniFile::SaveSetting(const std::string& section, const std::string& key, const std::string& value) {
  // These refusals return 0 before the file is read, so nothing is written.
  if (path_.empty() || text::Trim(section).empty() || text::Trim(key).empty()) return 0;
  if (!writable(section, key, value)) return 0;
  auto lines = readLines(path_);
  std::string line = text::Trim(key) + "=" + value;
  auto body = findSection(lines, section);
  if (!body) {
    // A blank line separates the new section, unless the file is empty or already ends blank.
    if (!lines.empty() && !text::Trim(lines.back()).empty()) lines.push_back("");
    lines.push_back("[" + text::Trim(section) + "]");
    lines.push_back(line);
  } else if (auto at = findKey(lines, *body, key)) {
    // The line keeps its place. The value is written untrimmed, but the readers trim it.
    lines[*at] = line;
  } else {
    // After the section's last non-blank line, so blank separators stay between sections.
    size_t insert = body->second;
    while (insert > body->first && text::Trim(lines[insert - 1]).empty()) --insert;
    // With the body (1, 4) holding "x=1", "", "", the insert point moves back from 4 to 2. The key
    // lands after x=1, and both blanks stay below it.
    lines.insert(lines.begin() + static_cast<long>(insert), line);
  }
  return writeLines(path_, lines) ? 1 : 0;
}

std::string clsIniFile::GetSetting(const std::string& section, const std::string& keyName) const {
  // A missing key maps to "unknown value". A value that is empty, or only NULs, maps to the
  // message below.
  std::string value = withoutNuls(readValue(path_, section, keyName).value_or("unknown value"));
  if (value.empty()) return "Unknown section or key";
  return text::Left(value, kSettingBuffer - 1);
}

int16_t clsIniFile::GetSection(const std::string& section, std::vector<std::string>& keyArray) const {
  // Index 0 is a placeholder, so a missing section leaves the one-element array {""} and returns
  // 0.
  keyArray.assign(1, "");
  auto lines = readLines(path_);
  auto body = findSection(lines, section);
  if (!body) return 0;
  size_t used = 0;
  for (size_t i = body->first; i < body->second; ++i) {
    auto k = keyOf(lines[i]);
    if (!k || k->empty()) continue;
    // Names and their terminators share one buffer with room for the closing terminator.
    if (used + k->size() + 1 > kSectionBuffer - 1) break;
    used += k->size() + 1;
    keyArray.push_back(*k);
  }
  // The count leaves out the placeholder at index 0.
  return static_cast<int16_t>(keyArray.size() - 1);
}

std::string clsIniFile::GetIniKey(const std::string& strSection, const std::string& strKey) const {
  // The cut comes before the NULs are dropped, so a value holding NULs may come back shorter than
  // 1023 characters.
  return withoutNuls(text::Left(readValue(path_, strSection, strKey).value_or(""), kKeyBuffer - 1));
}

const MemberTable<clsIniFile>& clsIniFile::members() {
  static const MemberTable<clsIniFile> table = [] {
    MemberTable<clsIniFile> t;
    // INIFileName and INIFilePath are two names for the same setter.
    t.let("INIFileName", [](clsIniFile& s, const Variant& v) { s.setIniPath(toTextOrEmpty(v)); });
    t.let("INIFilePath", [](clsIniFile& s, const Variant& v) { s.setIniPath(toTextOrEmpty(v)); });
    // File is stored and returned only; no operation reads it.
    t.get("File", [](clsIniFile& s) { return Variant(s.File); });
    t.let("File", [](clsIniFile& s, const Variant& v) { s.File = toTextOrEmpty(v); });
    t.method("DeleteSection", 1, 1, [](clsIniFile& s, Args& a) { s.DeleteSection(toTextOrEmpty(a[0])); return Variant(); });
    t.method("DeleteKey", 2, 2, [](clsIniFile& s, Args& a) {
      s.DeleteKey(toTextOrEmpty(a[0]), toTextOrEmpty(a[1]));
      return Variant();
    });
    t.method("SaveSetting", 3, 3, [](clsIniFile& s, Args& a) {
      return Variant(s.SaveSetting(toTextOrEmpty(a[0]), toTextOrEmpty(a[1]), toTextOrEmpty(a[2])));
    });
    t.method("GetSetting", 2, 2, [](clsIniFile& s, Args& a) {
      return Variant(s.GetSetting(toTextOrEmpty(a[0]), toTextOrEmpty(a[1])));
    });
    t.method("GetSection", 2, 2, [](clsIniFile& s, Args& a) {
      std::vector<std::string> keys;
      int16_t n = s.GetSection(toTextOrEmpty(a[0]), keys);
      std::vector<Variant> items(keys.begin(), keys.end());
      // The keys are handed back through the caller's second argument as an array, placeholder
      // included.
      a[1] = Variant(SafeArray::vector(std::move(items)));
      return Variant(n);
    });
    t.method("GetIniKey", 2, 2, [](clsIniFile& s, Args& a) {
      return Variant(s.GetIniKey(toTextOrEmpty(a[0]), toTextOrEmpty(a[1])));
    });
    return t;
  }();
  return table;
}

void registerClsIniFile() {
  // Each creation gets a new object that starts on the default file.
  registerProgID("Tolvamer.clsIniFile", [] { return std::make_shared<clsIniFile>(); });
}

}  // namespace tv::maint
