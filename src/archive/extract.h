// Unpacking one archive (zip, RAR 4, RAR 5, RAR self-extracting programs) into a folder with
// libarchive. Archives come from remote sites, so nothing in one may write outside the folder:
// absolute names, names that climb out with "..", links, devices and FIFOs are skipped, and the
// unpacked bytes and entry count have caps. Every file is written beside its target and put in
// place only when complete, so an entry that fails leaves nothing behind.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>

namespace tv::archive {

// Which readers are tried on the archive.
enum class ArchiveFormat { Zip, Rar, Any };

// Caps against archive bombs; passing one ends the extraction with CapExceeded.
struct ExtractLimits {
  uint64_t maxBytes = uint64_t{512} << 20;  // total unpacked bytes
  uint64_t maxEntries = 100000;             // entries of every kind read from the archive
};

// One entry as a listing shows it.
struct EntryInfo {
  std::string name;      // the name stored in the archive
  uint64_t size = 0;     // unpacked bytes
  std::time_t modified = 0;
  bool isDirectory = false;
};

struct ExtractOptions {
  ArchiveFormat format = ArchiveFormat::Any;
  bool overwrite = true;           // replace existing files (otherwise they are kept)
  bool updateOnly = false;         // new files, and existing ones only when the entry is newer
  bool freshenOnly = false;        // existing files only, when the entry is newer
  bool keepDirectories = true;     // false puts every file directly into the folder
  bool spaceToUnderscore = false;  // spaces in names become "_"
  bool testOnly = false;           // read and check every entry, write nothing
  bool listOnly = false;           // report entries through onEntry, read no data
  bool toMessages = false;         // entry contents go to the message text instead of files
  bool verbose = false;            // one message line per entry
  std::string password;            // tried on encrypted entries where the format allows
  ExtractLimits limits;
  std::function<void(const EntryInfo&)> onEntry;  // every entry read, in archive order
};

enum class ExtractStatus {
  Ok,             // every entry handled (unsafe ones skipped, see skipped)
  NotAnArchive,   // the file is missing or no reader recognised it
  CapExceeded,    // the byte or entry cap was passed; the entry being written was dropped
  Damaged,        // an entry could not be read (bad data, unsupported method, encryption)
  WriteFailed,    // the folder or a file could not be written
};

struct ExtractReport {
  ExtractStatus status = ExtractStatus::Ok;
  int filesWritten = 0;     // files put in place (or tested, or listed)
  int skipped = 0;          // unsafe entries (links, special files, names leaving the folder)
  uint64_t bytesWritten = 0;
  std::string messages;     // lines ending in CR LF: errors always, per entry when verbose
};

// Extracts archivePath into folder (created when missing). Never throws.
ExtractReport extractArchive(const std::string& archivePath, const std::string& folder, const ExtractOptions& options);

// The folder-relative path an archive entry may be written to: "\" read as "/", empty and "."
// parts dropped; "" when the name is absolute (also "C:" drive names) or holds a ".." part.
std::string safeEntryPath(const std::string& name);

}  // namespace tv::archive
