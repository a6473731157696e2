// CGUnzipFiles: the options mapped onto the extractor, the codes, and the by-name table.
#include "archive/cg_unzip_files.h"

#include "archive/unzip_listing.h"
#include "platform/automation/convert.h"
#include "platform/automation/registry.h"
#include "toolkit/sitepath.h"

namespace tv::archive {

// Ok with any skipped entry gives Warning (1), not 0. A status outside the enum, which the switch
// does not cover, ends as Damaged.
int32_t unzipCodeOf(const ExtractReport& report) {
  switch (report.status) {
    case ExtractStatus::Ok: return report.skipped > 0 ? unzipcode::Warning : unzipcode::Ok;
    case ExtractStatus::NotAnArchive: return unzipcode::NotZip;
    case ExtractStatus::CapExceeded: return unzipcode::OverCap;
    case ExtractStatus::Damaged: return unzipcode::Damaged;
    case ExtractStatus::WriteFailed: return unzipcode::DiskError;
  }
  return unzipcode::Damaged;
}

// Non-empty arguments stay in the properties, so a later Unzip() with no arguments reuses them.
// The messages, listing and count are cleared first, so after every call, even an early return,
// they describe that call only.
int32_t CGUnzipFiles::Unzip(const std::string& sZipFileName, const std::string& sExtractDir) {
  if (!sZipFileName.empty()) ZipFileName = sZipFileName;
  if (!sExtractDir.empty()) ExtractDir = sExtractDir;
  message_.clear();
  listing_.clear();
  filesDone_ = 0;
  std::string zip = toolkit::resolveSitePath(ZipFileName);
  // An empty name, or one resolveSitePath cannot place inside the site, gives NotZip (9) without
  // touching the disk.
  if (ZipFileName.empty() || zip.empty()) {
    message_ = "error: the archive " + ZipFileName + " is outside the site\r\n";
    return unzipcode::NotZip;
  }
  bool listing = ExtractList == ListContents;
  std::string dir;
  // The target folder is resolved only when files will be written. For listing, testing or writing
  // to the messages, dir stays "", and extractArchive then does not create any folder.
  if (!listing && TestZip != 1 && WriteToStdOut != 1) {
    // The re-packer unpacks below the work folder, outside the served tree.
    dir = toolkit::resolveSiteOrWorkPath(ExtractDir);
    // A refused or empty target gives BadFolder (3).
    if (ExtractDir.empty() || dir.empty()) {
      message_ = "error: the folder " + ExtractDir + " is outside the site\r\n";
      return unzipcode::BadFolder;
    }
  }
  ExtractOptions o;
  o.format = ArchiveFormat::Zip;
  // Each flag counts only when it equals 1. Through the by-name table any true value is stored as
  // 1, but a C++ caller setting -1 turns the option off.
  o.overwrite = OverWriteFiles == 1;
  o.updateOnly = ExtractOnlyNewer == 1;
  o.freshenOnly = ExtractNewer == 1;
  o.keepDirectories = HonorDirectories == 1;
  o.spaceToUnderscore = SpaceToUnderScore == 1;
  o.testOnly = TestZip == 1;
  o.listOnly = listing;
  o.toMessages = WriteToStdOut == 1;
  // Per-entry message lines follow MessageLevel == All. The Verbose property plays no part.
  o.verbose = MessageLevel == All;
  o.password = password;
  o.limits = limits;
  // The heading comes first. onEntry then adds one CR LF line for every header the extractor
  // reads, directories included, in archive order.
  if (listing) {
    listing_ = unzipListHeading() + "\r\n";
    o.onEntry = [this](const EntryInfo& e) { listing_ += unzipListLine(e.name, e.size, e.modified) + "\r\n"; };
  }
  ExtractReport report = extractArchive(zip, dir, o);
  message_ += report.messages;
  // In listing mode this counts the non-directory entries listed.
  filesDone_ = report.filesWritten;
  return unzipCodeOf(report);
}

const MemberTable<CGUnzipFiles>& CGUnzipFiles::members() {
  // The table is built once, on first use, and shared by every object.
  static const MemberTable<CGUnzipFiles> table = [] {
    MemberTable<CGUnzipFiles> t;
    // Booleans read back True exactly when stored as 1; True (-1) and any non-zero store 1.
    auto flag = [&t](const char* name, int16_t CGUnzipFiles::*field) {
      t.get(name, [field](CGUnzipFiles& s) { return Variant(s.*field == 1); });
      t.let(name, [field](CGUnzipFiles& s, const Variant& v) { s.*field = toBool(v) ? 1 : 0; });
    };
    auto number = [&t](const char* name, int16_t CGUnzipFiles::*field) {
      t.get(name, [field](CGUnzipFiles& s) { return Variant(s.*field); });
      // toInteger's result is stored as is.
      t.let(name, [field](CGUnzipFiles& s, const Variant& v) { s.*field = toInteger(v); });
    };
    auto text = [&t](const char* name, std::string CGUnzipFiles::*field) {
      t.get(name, [field](CGUnzipFiles& s) { return Variant(s.*field); });
      t.let(name, [field](CGUnzipFiles& s, const Variant& v) { s.*field = toText(v); });
    };
    flag("ExtractOnlyNewer", &CGUnzipFiles::ExtractOnlyNewer);
    flag("SpaceToUnderScore", &CGUnzipFiles::SpaceToUnderScore);
    flag("PromptOverwrite", &CGUnzipFiles::PromptOverwrite);
    number("MessageLevel", &CGUnzipFiles::MessageLevel);
    flag("WriteToStdOut", &CGUnzipFiles::WriteToStdOut);
    flag("TestZip", &CGUnzipFiles::TestZip);
    number("ExtractList", &CGUnzipFiles::ExtractList);
    flag("ExtractNewer", &CGUnzipFiles::ExtractNewer);
    flag("DisplayComment", &CGUnzipFiles::DisplayComment);
    flag("HonorDirectories", &CGUnzipFiles::HonorDirectories);
    flag("OverWriteFiles", &CGUnzipFiles::OverWriteFiles);
    flag("ConvertCRtoCRLF", &CGUnzipFiles::ConvertCRtoCRLF);
    flag("Verbose", &CGUnzipFiles::Verbose);
    flag("CaseSensitive", &CGUnzipFiles::CaseSensitive);
    number("Privilege", &CGUnzipFiles::Privilege);
    text("ZipFileName", &CGUnzipFiles::ZipFileName);
    text("ExtractDir", &CGUnzipFiles::ExtractDir);
    // Unzip takes zero to two arguments, and a missing one becomes "", which keeps the property.
    // An AutomationError keeps its number under this object's source name; any other exception
    // becomes InternalError with its text.
    t.method("Unzip", 0, 2, [](CGUnzipFiles& s, Args& a) {
      try {
        return Variant(s.Unzip(toTextOrEmpty(argOr(a, 0, Variant(""))), toTextOrEmpty(argOr(a, 1, Variant("")))));
      } catch (const AutomationError& e) {
        throw AutomationError(e.number, "CGUnZipFiles::Unzip", e.description);
      } catch (const std::exception& e) {
        throw AutomationError(err::InternalError, "CGUnZipFiles::Unzip", e.what());
      }
    });
    // The by-name table exposes only the messages; the listing and the file count are reached from
    // C++ through GetLastListing and filesDone.
    t.method("GetLastMessage", 0, 0, [](CGUnzipFiles& s, Args&) { return Variant(s.GetLastMessage()); });
    return t;
  }();
  return table;
}

void registerCGUnzipFiles() {
  // Each creation makes a new object, so options and last results never pass between callers.
  registerProgID("Tolvamer.CGUnzipFiles", [] { return std::make_shared<CGUnzipFiles>(); });
}

}  // namespace tv::archive
