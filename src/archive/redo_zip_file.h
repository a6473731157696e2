// RedoZipFile (Tolvamer.RedoZipFile): re-packs one downloaded file. It unpacks it into a
// working folder, removes advertisement and .nfo files, adds the site's readme files to the
// top and first-level folders, renames the top folder, and packs the result again as zip
// (libarchive) or RAR (an outside archiver) under a name derived from the source. Plus the
// file utilities host pages use.
// Every path is a site path or a physical path inside the site ("/" separator). The working
// folder is the counterpart of UnzipPath below the program's work folder (toolkit::workPathOf),
// outside the served tree, so nothing unpacked is ever served; each call empties it before
// and after, whether the re-pack succeeds or is refused. Archives are remote input: see archive/extract.h for the
// confinement, and `limits` for the caps (passing one fails with ErrCode 4).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "archive/extract.h"
#include "host/context.h"
#include "platform/automation/dispatch.h"
#include "platform/automation/variant.h"

namespace tv::maint {
class clsFindFile;
}

namespace tv::archive {

class RedoZipFile : public AutomationObject<RedoZipFile> {
 public:
  static constexpr std::string_view kClassName = "RedoZipFile";
  static const MemberTable<RedoZipFile>& members();

  // Takes the page's Request, Response and Server (the Server maps every path it is given).
  RedoZipFile();
  ~RedoZipFile() override;
  // A call by name runs with the page objects this object took.
  Variant invoke(std::string_view member, CallKind kind, Args& args) override {
    auto use = page_.inUse();
    return AutomationObject::invoke(member, kind, args);
  }

  // ---- properties ---------------------------------------------------------------------
  int16_t ErrCode = 0;          // code of the last failure; RehandleFile never clears it
  std::string FilePath;         // full path of the archive the last call produced
  std::string NewFileName;      // its file name
  bool UpdateZip = false;       // replace an existing target instead of failing with 1
  bool LockedRAR = true;        // RAR: lock the archive (-k)
  bool Synchro = true;          // RAR: synchronise the archive with the folder (-as)
  bool ZipMode = true;          // pack zip (built in); False packs RAR with the outside archiver
  std::string ExegesisFile;     // RAR comment file; "" adds none
  std::string InceptFile = "rar|zip|exe|iso";  // accepted extensions, "|"-separated
  std::string RemoveFile;       // names removed from the content ("" restores the default list)
  int32_t ZipTimeout = 1000;    // pause in ms after a successful re-pack, when above 100
  std::string UnzipPass;        // password tried on encrypted entries
  bool DelSource = true;        // delete the source after a successful re-pack
  std::string RarPath;          // the RAR archiver: a program, a folder holding "rar", or "" for PATH
  std::string SavePath;         // target folder (ends in "/")
  std::string UnzipPath;        // working folder, placed below the work folder (ends in "/")
  std::string ReadmePath;       // folder of the readme files (ends in "/")
  std::string ReadmeFile;       // readme file names, "|"-separated
  int32_t FileSize = 0;         // KB of the last source
  int32_t NewFileSize = 0;      // KB of the last archive produced
  int32_t MaxSize = 0;          // largest source in KB; 0 no limit
  int32_t LeastSize = 100;      // smallest source in bytes
  std::string FilterName;       // "|"-separated texts the top-folder renaming replaces
  std::string FilePrefix;       // new name of the top folder
  ExtractLimits limits;         // caps of every extraction
  // Never replace a file in SavePath: an archive whose name is taken gets a free one there
  // (toolkit::freeFileName) and no refusal with 1. Files of one folder belong to different
  // rows; the collection runs set it.
  bool KeepExisting = false;

  // The default removal list.
  static constexpr std::string_view kDefaultRemoveFile = "下载说明.txt|访问本站.url|本站推荐.htm|更多软件下载.txt";

  // Setter rules: trimmed lists, the four paths through CheckPath with "\" read as "/",
  // FilePrefix without * ' ? space | , / \ and kept only from 2 characters on.
  void setPathProperty(std::string& field, const std::string& value);
  void setFilePrefix(const std::string& value);
  void setRemoveFile(const std::string& value);
  // The ErrCode's text.
  std::string Description() const;
  // The line the last failed pack left for the log ("" when none).
  const std::string& lastMessage() const { return lastMessage_; }
  // The bytes the last call unpacked when it refused the archive for holding too little
  // (under 100 bytes); 0 otherwise.
  int64_t refusedContentBytes() const { return refusedContentBytes_; }

  // ---- the re-pack ----------------------------------------------------------------------
  // Unpacks, cleans, adds readme files, renames and packs FileName; False with ErrCode on a
  // failure (the source then stays in place).
  bool RehandleFile(const std::string& FileName);

  // ---- file utilities (redo_zip_files.cpp) ------------------------------------------------
  static std::string CheckPath(const std::string& sPath);
  static std::string ChkPath(const std::string& sPath);
  bool FolderExists(const std::string& sPath) const;
  bool CreatPathEx(const std::string& sPath) const;
  bool vbCreatPathEx(std::string& sPath) const;
  bool KillFile(const std::string& fromPath) const;
  bool CopyToFile(const std::string& SoureFile, const std::string& NewFile, int32_t FailIfEx = 0) const;
  bool RemoveToFile(const std::string& SoureFile, const std::string& NewFile) const;
  static bool ChkBoolean(const Variant& Values);
  double GetFolderSize(const std::string& strFolderPath) const;
  // Size of the file: SizeType 1 KB, 2 MB, 3 GB (two decimals, halves to even), else bytes
  // (beyond 32 bits: the largest 32-bit number).
  int32_t FindFileSize(const std::string& strFindFileName, int SizeType) const;
  // DateType 1 last write, 2 last access (date only), else creation; Date{0} on an error.
  Date FindFileTime(const std::string& strFileName, int DateType) const;
  static std::string FormatFileDate(double dt);
  static std::string FormatFileSize(double Size);
  // Delete what the pattern names (wildcards in its last part), inside the site only.
  bool DeleteFiles(const std::string& sFilePath, bool blnForce = true) const;
  bool DeleteFolders(const std::string& sDirPath, bool blnForce = true) const;

 private:
  bool fail(int16_t code) {
    ErrCode = code;
    return false;
  }
  bool isAllowedType(const std::string& fileName) const;
  // Removes everything inside folder (a physical path), the folder itself staying.
  static void emptyWorkFolder(const std::string& folder);
  bool unpack(const std::string& ext, const std::string& source, const std::string& work, std::string& target,
              const std::string& save, const std::string& name);
  void RemoveJunkFile(const std::string& path);
  void CopyReadmeFiles(const std::string& sPath);
  void CheckFolderstr(const std::string& work);
  bool pack(const std::string& work, const std::string& target);

  host::TakenPageObjects page_{host::kRequest | host::kResponse | host::kServer};
  std::shared_ptr<maint::clsFindFile> objFind_;
  std::vector<std::string> removeList_;
  std::string work_;  // the resolved working folder during a call
  std::string lastMessage_;
  int64_t refusedContentBytes_ = 0;
};

// Registers Tolvamer.RedoZipFile.
void registerRedoZipFile();

}  // namespace tv::archive
