// clsIniFile (Tolvamer.clsIniFile): settings in an INI file ("[section]" lines, "key=value"
// lines). Section and key names compare without letter case, the first match wins, values are
// trimmed of spaces, the file is created on the first write, and every write replaces the
// whole file through a temporary file, so a reader never sees half of one.
// A new object uses quorin.ini in the program's share folder (TOLVAMER_SHARE, else
// <bin>/../share/tolvamer beside the executable) until INIFileName or INIFilePath names another file, which must
// lie inside the site.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/context.h"
#include "platform/automation/dispatch.h"

namespace tv::maint {

class clsIniFile : public AutomationObject<clsIniFile> {
 public:
  static constexpr std::string_view kClassName = "clsIniFile";
  static const MemberTable<clsIniFile>& members();

  // Takes the page's Server, which maps the file names it is given.
  clsIniFile();
  // A call by name runs with the page objects this object took.
  Variant invoke(std::string_view member, CallKind kind, Args& args) override {
    auto use = page_.inUse();
    return AutomationObject::invoke(member, kind, args);
  }

  // Sets the file all operations use (site path, or physical path inside the site).
  void setIniPath(const std::string& path);
  // The physical file in use ("" when the path given was refused: reads find nothing and
  // writes fail).
  const std::string& iniPath() const { return path_; }
  // Kept for the host; nothing reads it.
  std::string File;

  // Removes the section and its keys.
  void DeleteSection(const std::string& section);
  // Removes the key from the section.
  void DeleteKey(const std::string& sectionName, const std::string& keyWord);
  // Writes key=value into the section; 1 on success, 0 when the file cannot be written or
  // the write would add lines the caller did not name (a CR, LF or NUL anywhere, "=" in
  // the key, a key starting with "["): such a write changes nothing.
  int16_t SaveSetting(const std::string& section, const std::string& key, const std::string& value);
  // The value without NUL bytes (at most 254 characters); "unknown value" for a missing file, section or key;
  // "Unknown section or key" for a key with an empty value.
  std::string GetSetting(const std::string& section, const std::string& keyName) const;
  // The section's key names at indexes 1..n of keyArray (index 0 empty, 2500 characters of
  // names at most); returns n.
  int16_t GetSection(const std::string& section, std::vector<std::string>& keyArray) const;
  // The value without NUL bytes (at most 1023 characters), "" for a missing key.
  std::string GetIniKey(const std::string& strSection, const std::string& strKey) const;

 private:
  host::TakenPageObjects page_{host::kServer};
  std::string path_;
};

// The file a new clsIniFile uses.
std::string defaultIniPath();

// Registers Tolvamer.clsIniFile.
void registerClsIniFile();

}  // namespace tv::maint
