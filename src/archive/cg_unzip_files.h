// CGUnzipFiles (Tolvamer.CGUnzipFiles): zip extraction with the seventeen options of the
// unzip library's call, mapped onto the libarchive extractor. Codes are the unzip library's:
// 0 success, 1 some entries skipped (unsafe names, links, kept files), 2 a damaged entry,
// 3 the target folder is refused, 4 an archive over the size or entry caps, 9 not a zip
// archive (or missing), 50 a file could not be written.
// The messages and the listing belong to the object's last call, never to the process.
// Nobody is asked anything: existing files follow OverWriteFiles, and the only password tried
// is `password`.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "archive/extract.h"
#include "host/context.h"
#include "platform/automation/dispatch.h"

namespace tv::archive {

enum ZMessageLevel : int16_t { All = 0, Less = 1, NoMessages = 2 };
enum ZExtractType : int16_t { Extract = 0, ListContents = 1 };
enum ZPrivilege : int16_t { Ignore = 0, ACL = 1, Privileges = 2 };

namespace unzipcode {
constexpr int32_t Ok = 0;
constexpr int32_t Warning = 1;
constexpr int32_t Damaged = 2;
constexpr int32_t BadFolder = 3;
constexpr int32_t OverCap = 4;
constexpr int32_t NotZip = 9;
constexpr int32_t DiskError = 50;
}  // namespace unzipcode

class CGUnzipFiles : public AutomationObject<CGUnzipFiles> {
 public:
  static constexpr std::string_view kClassName = "CGUnzipFiles";
  static const MemberTable<CGUnzipFiles>& members();

  // Creation takes the page's Server, which maps the archive and folder names; a call by
  // name runs with it.
  Variant invoke(std::string_view member, CallKind kind, Args& args) override {
    auto use = page_.inUse();
    return AutomationObject::invoke(member, kind, args);
  }

  // The options, in the order of the library's record. Booleans are kept as 1 or 0 and read
  // back as True exactly when 1.
  int16_t ExtractOnlyNewer = 0;   // new files, and existing ones only when newer
  int16_t SpaceToUnderScore = 0;  // spaces in names become "_"
  int16_t PromptOverwrite = 0;    // nobody is asked: existing files follow OverWriteFiles
  int16_t MessageLevel = NoMessages;  // All adds a line per entry to the messages
  int16_t WriteToStdOut = 0;      // entry contents go to the messages, no file is written
  int16_t TestZip = 0;            // check every entry, write nothing
  int16_t ExtractList = Extract;  // ListContents fills the listing, writes nothing
  int16_t ExtractNewer = 0;       // existing files only, when newer
  int16_t DisplayComment = 0;     // accepted; the archive comment is not shown
  int16_t HonorDirectories = 1;   // 0 puts every file directly into ExtractDir
  int16_t OverWriteFiles = 1;     // replace existing files
  int16_t ConvertCRtoCRLF = 0;    // accepted; contents are written as stored
  int16_t Verbose = 0;            // accepted; the listing has one form
  int16_t CaseSensitive = 1;      // accepted; every entry is extracted
  int16_t Privilege = Ignore;     // accepted; owners and ACLs are never restored
  std::string ZipFileName;        // the archive (site path or physical path inside the site)
  std::string ExtractDir;         // the target folder (same rule)

  std::string password;           // the answer to the password question; "" declines
  ExtractLimits limits;           // caps against archive bombs

  // Extracts ZipFileName into ExtractDir; non-empty arguments replace them first.
  int32_t Unzip(const std::string& sZipFileName = "", const std::string& sExtractDir = "");
  // The messages of the last call.
  const std::string& GetLastMessage() const { return message_; }
  // The listing of the last call with ExtractList = ListContents (heading and lines, CR LF).
  const std::string& GetLastListing() const { return listing_; }
  // Files written (or tested, or listed) by the last call.
  int filesDone() const { return filesDone_; }

 private:
  host::TakenPageObjects page_{host::kServer};
  std::string message_;
  std::string listing_;
  int filesDone_ = 0;
};

// Turns an extraction report into the unzip library's code.
int32_t unzipCodeOf(const ExtractReport& report);

// Registers Tolvamer.CGUnzipFiles.
void registerCGUnzipFiles();

}  // namespace tv::archive
