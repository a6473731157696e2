// RedoZipFile: the properties, the re-pack and the by-name table.
#include "archive/redo_zip_file.h"

#include <filesystem>

#include <iostream>

#include "archive/cg_unzip_files.h"
#include "archive/rar_archiver.h"
#include "archive/rar_extract.h"
#include "archive/zip_pack.h"
#include "host/context.h"
#include "maint/file_io.h"
#include "maint/find_file.h"
#include "platform/automation/convert.h"
#include "platform/automation/version.h"
#include "platform/automation/registry.h"
#include "platform/fs/fs.h"
#include "platform/fs/process.h"
#include "platform/pagehost/pagehost.h"
#include "platform/text/strings.h"
#include "toolkit/free_name.h"
#include "toolkit/sitepath.h"

namespace tv::archive {

namespace {

using maint::TFileIO;

// Every path setter, the file name given to RehandleFile, RarPath and ExegesisFile pass through
// here, so "\" is read as "/" before any site path is resolved.
std::string slashes(std::string_view path) { return toolkit::normaliseSeparators(path); }

// A single name that cannot lead out of its folder.
bool plainName(const std::string& name) {
  // Used for readme names, the first filter and renamed folders: a name passing this, joined to a
  // folder, can neither climb out of it nor reach into a subfolder.
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\\') == std::string::npos;
}

// True when path lies inside folder (both physical, folder ending in "/").
bool inside(const std::string& path, const std::string& folder) { return path.rfind(folder, 0) == 0; }

}  // namespace

// During BeginSearch, each FileFound event goes to RemoveJunkFile and each FolderFound event goes
// to CopyReadmeFiles. The handler does nothing while work_ is empty, so only the search that
// RehandleFile runs, between setting and clearing work_, changes any files.
RedoZipFile::RedoZipFile() : objFind_(std::make_shared<maint::clsFindFile>()) {
  RemoveFile = std::string(kDefaultRemoveFile);
  objFind_->subscribe([this](std::string_view event, Args& args) {
    if (work_.empty() || args.empty()) return;
    if (equalsNoCaseAscii(event, "FileFound")) RemoveJunkFile(toTextOrEmpty(args[0]));
    else if (equalsNoCaseAscii(event, "FolderFound")) CopyReadmeFiles(toTextOrEmpty(args[0]));
  });
}

// The subscriber captures this, so it is dropped before the object goes.
RedoZipFile::~RedoZipFile() { objFind_->clearSubscribers(); }

void RedoZipFile::setPathProperty(std::string& field, const std::string& value) { field = CheckPath(slashes(value)); }

// Characters from the list are dropped one by one, then a result shorter than 2, or "..", becomes
// "", which turns off the renaming in CheckFolderstr. Example: "a/b" keeps "ab"; "*x" leaves "x",
// which is too short and gives "".
void RedoZipFile::setFilePrefix(const std::string& value) {
  std::string out;
  for (char c : value)
    if (std::string_view("*'? |,/\\").find(c) == std::string_view::npos) out += c;
  FilePrefix = text::Len(out) < 2 || out == ".." ? "" : out;
}

// A blank value restores the default list. Entries are trimmed again when RemoveJunkFile compares
// them.
void RedoZipFile::setRemoveFile(const std::string& value) {
  RemoveFile = text::Trim(value).empty() ? std::string(kDefaultRemoveFile) : text::Trim(value);
}

// Only codes 1 to 6 and 8 have a text; 0, 7 and any other code give "". Code 8 appends the
// accepted extensions in lower case.
std::string RedoZipFile::Description() const {
  switch (ErrCode) {
    case 1: return "目标文件已存在，不能进行解压操作！";
    case 2: return "找不到要压缩的源文件，请检查文件路径是否正确！";
    case 3: return "源文件超过限制大小，不能进行压缩操作！";
    case 4: return "解压文件失败，不能进行压缩操作！";
    case 5: return "文件压缩失败！";
    case 6: return "UnRar.dll出错！";
    case 8: return "文件类型不对，本次操作失败！允许处理的文件类型有 " + text::LCase(InceptFile);
    default: return "";
  }
}

// The extension is the text after the last dot, lower-cased and trimmed, compared with each
// trimmed entry of InceptFile. A name without a dot is compared whole. Example: "Game.RAR" gives
// "rar", which matches the default "rar|zip|exe|iso".
bool RedoZipFile::isAllowedType(const std::string& fileName) const {
  if (fileName.empty()) return false;
  size_t dot = fileName.rfind('.');
  std::string ext = text::Trim(text::LCase(dot == std::string::npos ? fileName : fileName.substr(dot + 1)));
  for (const auto& entry : text::Split(text::LCase(InceptFile), "|"))
    if (text::Trim(entry) == ext) return true;
  return false;
}

// The per-call state is reset here, but ErrCode is not. A call that ends through the exception
// handler returns false and leaves the previous call's code in place.
bool RedoZipFile::RehandleFile(const std::string& FileName) {
  work_.clear();
  lastMessage_.clear();
  refusedContentBytes_ = 0;
  std::string emptyAfter;  // the working folder, emptied however the call ends
  // emptyAfter stays "" until the working folder has been created, so early refusals empty
  // nothing. From then on, every return and every caught exception empties it through this
  // destructor.
  struct EmptyAfter {
    std::string& folder;
    ~EmptyAfter() { emptyWorkFolder(folder); }
  } emptyAtEnd{emptyAfter};
  try {
    if (!isAllowedType(FileName)) return fail(8);
    // Set before the search so that RemoveJunkFile compares against this call's list.
    removeList_ = text::Split(RemoveFile, "|");
    // The working folder lies below the work folder, outside the served tree, so nothing an
    // archive holds is ever served from the site's address; it is emptied before and after.
    std::string work = toolkit::workPathOf(UnzipPath);
    std::string save = toolkit::resolveSitePath(SavePath);
    std::string source = toolkit::resolveSitePath(slashes(text::Trim(FileName)));
    if (!work.empty() && work.back() != '/') work += '/';
    if (!save.empty() && save.back() != '/') save += '/';
    // Emptying the working folder must never delete the source or the target folder. So it may be
    // neither the work folder root itself nor a folder holding the source file or SavePath.
    if (UnzipPath.empty() || work.empty() || work == toolkit::workFolder() + "/" ||
        (!source.empty() && inside(source, work)) || (!save.empty() && inside(save, work))) {
      lastMessage_ = "the working folder " + UnzipPath + " is not a separate folder";
      return fail(4);
    }
    // Removes leftovers of an earlier call before anything is unpacked.
    emptyWorkFolder(work);
    // FileSize is in KB, matching MaxSize; LeastSize is checked in bytes just below.
    FileSize = FindFileSize(FileName, 1);
    if (MaxSize > 0 && FileSize > MaxSize) return fail(3);
    // The least size is in bytes: the size in whole KB would refuse every archive under 1 KB.
    {
      std::error_code ec;
      const auto bytes = std::filesystem::file_size(source, ec);
      if (!ec && static_cast<int64_t>(bytes) < LeastSize) return fail(3);  // a missing file is told below
    }
    CreatPathEx(SavePath);
    if (save.empty()) return fail(5);
    std::string name = TFileIO::FileNameOfPath(source);
    std::string ext = text::LCase(TFileIO::FileExtOfPath(source));
    // ".zip" and ".exe" become ".rar" without regard to case; in ZipMode ".rar" then becomes
    // ".zip". Example: "tool.EXE" gives "tool.rar", and "tool.zip" in ZipMode.
    std::string newName = text::Replace(text::Replace(name, ".zip", ".rar", text::Compare::Text), ".exe", ".rar", text::Compare::Text);
    if (ZipMode) newName = text::Replace(newName, ".rar", ".zip", text::Compare::Text);
    std::string target = text::Trim(save + newName);
    // Set before the checks, so a refusal with 1 still reports the target that already exists.
    FilePath = target;
    // An existing target is allowed only when UpdateZip will remove it or KeepExisting will pick a
    // free name further down.
    if (fs::exists(target) && !UpdateZip && !KeepExisting) return fail(1);
    if (source.empty() || !fs::isFile(source)) return fail(2);
    if (!fs::createDirectories(work) || !fs::isDirectory(work)) return fail(4);
    emptyAfter = work;
    // unpack may change target: a source that is not unpacked gets the .zip or .rar extension put
    // in place of its own.
    if (!unpack(ext, source, work, target, save, name)) return fail(4);
    FilePath = target;
    work_ = work;
    // This search is what cleans the content: its events remove junk files and copy readme files
    // while work_ is set. Content under 100 bytes is refused, and its size is recorded only when
    // the search itself ran without failing.
    bool searched = objFind_->BeginSearch(work, "*.*", true);
    double total = objFind_->srTotalSizeOfFilesFound();
    if (!searched || objFind_->state() == maint::clsFindFile::kFailed || total < 100) {
      work_.clear();
      if (searched && objFind_->state() != maint::clsFindFile::kFailed) refusedContentBytes_ = static_cast<int64_t>(total);
      return fail(4);
    }
    // The top of the working folder gets its readme files through this direct call.
    CopyReadmeFiles(work);
    // Cleared so that no later search event changes files. CopyReadmeFiles then falls back to
    // workPathOf(UnzipPath).
    work_.clear();
    if (KeepExisting) {
      // Another row may store the file of that name: the archive takes a free name instead.
      std::string free = toolkit::freeFileName(save, TFileIO::FileNameOfPath(target));
      if (free.empty()) return fail(1);
      target = save + free;
      FilePath = target;
    } else if (fs::exists(target) && UpdateZip) {
      fs::removeFile(target, true);
    }
    // The top folder is renamed before packing, so the archive stores the new name.
    CheckFolderstr(work);
    if (!pack(work, target)) return fail(5);
    NewFileName = TFileIO::FileNameOfPath(target);
    NewFileSize = FindFileSize(target, 1);
    if (DelSource) fs::removeFile(source, true);
    // The pause happens only when ZipTimeout is above 100 ms; the default is 1000.
    if (ZipTimeout > 100) fs::sleepMs(ZipTimeout);
    return true;
  } catch (const std::exception&) {
    work_.clear();
    return false;
  }
}

// An empty name is what the guard holds when the call ended before the folder was created; it
// removes nothing.
void RedoZipFile::emptyWorkFolder(const std::string& folder) {
  if (folder.empty()) return;
  // A folder goes with its content; anything else, a link included, is unlinked itself.
  for (const fs::Entry& e : fs::list(folder))
    if (!fs::removeTree(e.path, true)) fs::removeFile(e.path, true);
}

// A zip that CGUnzipFiles calls not a zip is retried as RAR. A rar or exe source that is not a RAR
// archive is copied in whole and packed as it is. Other extensions are never unpacked: the source
// is copied in, and target's extension is replaced. Example: "disk.iso" in ZipMode gives target
// save + "disk.zip".
bool RedoZipFile::unpack(const std::string& ext, const std::string& source, const std::string& work, std::string& target,
                         const std::string& save, const std::string& name) {
  ExtractReport report;
  // -1 fails without a message. Any count of 0 or more succeeds only when the status is Ok;
  // otherwise the extractor's messages are kept for lastMessage().
  auto extracted = [&](int count) {
    if (count < 0) return false;
    if (report.status != ExtractStatus::Ok) lastMessage_ = report.messages;
    return report.status == ExtractStatus::Ok;
  };
  auto copyIn = [&] { return fs::copyFile(source, work + name, true); };
  if (ext == "zip") {
    CGUnzipFiles unzip;
    unzip.ExtractDir = work;
    unzip.ZipFileName = source;
    unzip.password = UnzipPass;
    unzip.limits = limits;
    int32_t code = unzip.Unzip();
    if (code == unzipcode::NotZip) return extracted(RarExtract(source, work, UnzipPass, limits, &report));
    // A Warning from the zip reader counts as success.
    if (code != unzipcode::Ok && code != unzipcode::Warning) {
      lastMessage_ = unzip.GetLastMessage();
      return false;
    }
    return true;
  }
  if (ext == "rar" || ext == "exe") {
    int count = RarExtract(source, work, UnzipPass, limits, &report);
    if (count == -1) return copyIn();
    return extracted(count);
  }
  target = save + text::Replace(name, "." + ext, ZipMode ? ".zip" : ".rar", text::Compare::Text);
  return copyIn();
}

// .nfo files always go. Files with the extensions url, txt, htm, html and exe go only when their
// name matches a removal list entry, case aside. Every other file stays. Example: "readme.txt"
// stays unless it is listed.
void RedoZipFile::RemoveJunkFile(const std::string& path) {
  std::string ext = text::LCase(TFileIO::FileExtOfPath(path));
  if (ext == "nfo") {
    fs::removeFile(path, true);
    return;
  }
  if (ext != "url" && ext != "txt" && ext != "htm" && ext != "html" && ext != "exe") return;
  std::string name = TFileIO::FileNameOfPath(path);
  for (const auto& junk : removeList_)
    if (!junk.empty() && text::EqualsNoCase(name, text::Trim(junk))) {
      fs::removeFile(path, true);
      return;
    }
}

// rel is the folder relative to the working folder. Readme files go only into the top (rel "") and
// into first-level folders (rel without "/"). Example: work "/w/u/" and folder "/w/u/Game/Data/"
// give rel "Game/Data", which is skipped.
void RedoZipFile::CopyReadmeFiles(const std::string& sPath) {
  std::string work = work_.empty() ? toolkit::workPathOf(UnzipPath) : work_;
  if (work.empty()) return;
  std::string folder = sPath;
  if (folder.empty() || folder.back() != '/') folder += '/';
  std::string rel = text::Replace(folder, work, "", text::Compare::Text);
  while (!rel.empty() && rel.back() == '/') rel.pop_back();
  if (!rel.empty() && (rel.find('/') != std::string::npos || ReadmeFile.empty())) return;
  std::string readme = toolkit::resolveSitePath(ReadmePath);
  if (readme.empty()) return;
  if (readme.back() != '/') readme += '/';
  for (const auto& entry : text::Split(ReadmeFile, "|")) {
    std::string n = text::Trim(entry);
    if (plainName(n) && fs::isFile(readme + n)) fs::copyFile(readme + n, folder + n, true);
  }
}

// Both FilterName and FilePrefix must be set. If the first filter names an existing entry, it is
// moved to FilePrefix. Otherwise, when the find returns exactly one entry, every filter text in
// that entry's name is replaced by FilePrefix. Example: filter "Demo", prefix "Game" and folder
// "Demo_v1" give "Game_v1". A failure is reported only on the page, and packing still goes on.
void RedoZipFile::CheckFolderstr(const std::string& work) {
  if (FilterName.empty() || FilePrefix.empty()) return;
  auto filters = text::Split(FilterName, "|");
  bool ok = true;
  if (!filters.empty() && !filters[0].empty() && plainName(filters[0]) && fs::exists(work + filters[0])) {
    ok = fs::move(work + filters[0], work + FilePrefix);
  } else {
    std::vector<fs::Entry> top = fs::find(work + "*.");
    if (top.size() == 1) {
      std::string renamed = top[0].name;
      for (const auto& f : filters)
        if (!f.empty()) renamed = text::Replace(renamed, f, FilePrefix, text::Compare::Text);
      if (renamed != top[0].name) ok = plainName(renamed) && fs::move(top[0].path, work + renamed);
    }
  }
  if (!ok) {
    if (const auto& response = host::pageContext().Response)
      response->Write("0 cannot rename the folder @ CheckFolderstr 过滤文件夹名称出错~!");
  }
}

// Zip packing replaces the target unless KeepExisting is set. For RAR, a relative RarPath is
// resolved as a site path, while an absolute one is kept. A RAR failure is also written to
// standard error.
bool RedoZipFile::pack(const std::string& work, const std::string& target) {
  if (ZipMode) {
    std::string messages;
    int rc = zipFolder(work, target, messages, !KeepExisting);
    if (rc != zipcode::Ok) lastMessage_ = messages;
    return rc == zipcode::Ok;
  }
  RarPackRequest request;
  std::string rarPath = slashes(text::Trim(RarPath));
  if (!rarPath.empty() && rarPath[0] != '/') rarPath = toolkit::resolveSitePath(rarPath);
  request.program = rarProgram(rarPath);
  request.commentFile = ExegesisFile.empty() ? "" : toolkit::resolveSitePath(slashes(ExegesisFile));
  request.locked = LockedRAR;
  request.synchronise = Synchro;
  request.target = target;
  request.folder = CheckPath(work);
  if (runRarArchiver(request, lastMessage_)) return true;
  std::cerr << "tolvamer: " << lastMessage_ << std::endl;
  return false;
}

// The table is built once, at first use, and shared by every instance. The five flags are
// registered write-only; FileSize and NewFileSize are read-only. The four paths pass through
// setPathProperty, and FilePrefix and RemoveFile through their setters.
const MemberTable<RedoZipFile>& RedoZipFile::members() {
  static const MemberTable<RedoZipFile> table = [] {
    MemberTable<RedoZipFile> t;
    auto flag = [&t](const char* name, bool RedoZipFile::*field, bool readable) {
      if (readable) t.get(name, [field](RedoZipFile& s) { return Variant(s.*field); });
      t.let(name, [field](RedoZipFile& s, const Variant& v) { s.*field = toBool(v); });
    };
    auto number = [&t](const char* name, int32_t RedoZipFile::*field, bool writable) {
      t.get(name, [field](RedoZipFile& s) { return Variant(s.*field); });
      if (writable) t.let(name, [field](RedoZipFile& s, const Variant& v) { s.*field = toLong(v); });
    };
    auto trimmed = [&t](const char* name, std::string RedoZipFile::*field) {
      t.let(name, [field](RedoZipFile& s, const Variant& v) { s.*field = text::Trim(toTextOrEmpty(v)); });
    };
    auto path = [&t](const char* name, std::string RedoZipFile::*field) {
      t.let(name, [field](RedoZipFile& s, const Variant& v) { s.setPathProperty(s.*field, toTextOrEmpty(v)); });
    };
    t.get("ErrCode", [](RedoZipFile& s) { return Variant(s.ErrCode); });
    t.let("ErrCode", [](RedoZipFile& s, const Variant& v) { s.ErrCode = toInteger(v); });
    t.get("FilePath", [](RedoZipFile& s) { return Variant(s.FilePath); });
    t.let("FilePath", [](RedoZipFile& s, const Variant& v) { s.FilePath = toTextOrEmpty(v); });
    t.get("NewFileName", [](RedoZipFile& s) { return Variant(s.NewFileName); });
    t.let("NewFileName", [](RedoZipFile& s, const Variant& v) { s.NewFileName = toTextOrEmpty(v); });
    flag("UpdateZip", &RedoZipFile::UpdateZip, false);
    flag("LockedRAR", &RedoZipFile::LockedRAR, false);
    flag("Synchro", &RedoZipFile::Synchro, false);
    flag("ZipMode", &RedoZipFile::ZipMode, false);
    flag("DelSource", &RedoZipFile::DelSource, false);
    trimmed("ExegesisFile", &RedoZipFile::ExegesisFile);
    trimmed("InceptFile", &RedoZipFile::InceptFile);
    trimmed("ReadmeFile", &RedoZipFile::ReadmeFile);
    t.let("RemoveFile", [](RedoZipFile& s, const Variant& v) { s.setRemoveFile(toTextOrEmpty(v)); });
    t.let("ZipTimeout", [](RedoZipFile& s, const Variant& v) { s.ZipTimeout = toLong(v); });
    t.let("UnzipPass", [](RedoZipFile& s, const Variant& v) { s.UnzipPass = toTextOrEmpty(v); });
    path("RarPath", &RedoZipFile::RarPath);
    path("SavePath", &RedoZipFile::SavePath);
    path("UnzipPath", &RedoZipFile::UnzipPath);
    path("ReadmePath", &RedoZipFile::ReadmePath);
    number("FileSize", &RedoZipFile::FileSize, false);
    number("NewFileSize", &RedoZipFile::NewFileSize, false);
    t.let("MaxSize", [](RedoZipFile& s, const Variant& v) { s.MaxSize = toLong(v); });
    t.let("LeastSize", [](RedoZipFile& s, const Variant& v) { s.LeastSize = toLong(v); });
    t.let("FilterName", [](RedoZipFile& s, const Variant& v) { s.FilterName = toTextOrEmpty(v); });
    t.let("FilePrefix", [](RedoZipFile& s, const Variant& v) { s.setFilePrefix(toTextOrEmpty(v)); });
    t.get("Description", [](RedoZipFile& s) { return Variant(s.Description()); });
    t.get("Version", [](RedoZipFile&) { return Variant(kVersion); });
    t.method("RehandleFile", 1, 1, [](RedoZipFile& s, Args& a) { return Variant(s.RehandleFile(toTextOrEmpty(a[0]))); });
    t.method("CheckPath", 1, 1, [](RedoZipFile&, Args& a) { return Variant(CheckPath(slashes(toTextOrEmpty(a[0])))); });
    t.method("ChkPath", 1, 1, [](RedoZipFile&, Args& a) { return Variant(ChkPath(toTextOrEmpty(a[0]))); });
    t.method("FolderExists", 1, 1, [](RedoZipFile& s, Args& a) { return Variant(s.FolderExists(toTextOrEmpty(a[0]))); });
    t.method("CreatPathEx", 1, 1, [](RedoZipFile& s, Args& a) { return Variant(s.CreatPathEx(toTextOrEmpty(a[0]))); });
    // The caller's argument is passed by reference: the path, possibly changed by vbCreatPathEx,
    // is written back into a[0].
    t.method("vbCreatPathEx", 1, 1, [](RedoZipFile& s, Args& a) {
      std::string p = toTextOrEmpty(a[0]);
      bool ok = s.vbCreatPathEx(p);
      a[0] = Variant(p);
      return Variant(ok);
    });
    t.method("KillFile", 1, 1, [](RedoZipFile& s, Args& a) { return Variant(s.KillFile(toTextOrEmpty(a[0]))); });
    // The optional third argument defaults to 0.
    t.method("CopyToFile", 2, 3, [](RedoZipFile& s, Args& a) {
      return Variant(s.CopyToFile(toTextOrEmpty(a[0]), toTextOrEmpty(a[1]), toLong(argOr(a, 2, Variant(int32_t{0})))));
    });
    t.method("RemoveToFile", 2, 2, [](RedoZipFile& s, Args& a) {
      return Variant(s.RemoveToFile(toTextOrEmpty(a[0]), toTextOrEmpty(a[1])));
    });
    t.method("ChkBoolean", 1, 1, [](RedoZipFile&, Args& a) { return Variant(ChkBoolean(a[0])); });
    t.method("GetFolderSize", 1, 1, [](RedoZipFile& s, Args& a) { return Variant(s.GetFolderSize(toTextOrEmpty(a[0]))); });
    t.method("FindFileSize", 2, 2, [](RedoZipFile& s, Args& a) {
      return Variant(s.FindFileSize(toTextOrEmpty(a[0]), toInteger(a[1])));
    });
    t.method("FindFileTime", 2, 2, [](RedoZipFile& s, Args& a) {
      return Variant(s.FindFileTime(toTextOrEmpty(a[0]), toInteger(a[1])));
    });
    t.method("FormatFileDate", 1, 1, [](RedoZipFile&, Args& a) { return Variant(FormatFileDate(toDouble(a[0]))); });
    t.method("FormatFileSize", 1, 1, [](RedoZipFile&, Args& a) { return Variant(FormatFileSize(toDouble(a[0]))); });
    // The second argument of DeleteFiles and DeleteFolders defaults to true.
    t.method("DeleteFiles", 1, 2, [](RedoZipFile& s, Args& a) {
      return Variant(s.DeleteFiles(toTextOrEmpty(a[0]), toBool(argOr(a, 1, Variant(true)))));
    });
    t.method("DeleteFolders", 1, 2, [](RedoZipFile& s, Args& a) {
      return Variant(s.DeleteFolders(toTextOrEmpty(a[0]), toBool(argOr(a, 1, Variant(true)))));
    });
    return t;
  }();
  return table;
}

// Each creation through the ProgID makes a new, separate instance.
void registerRedoZipFile() {
  registerProgID("Tolvamer.RedoZipFile", [] { return std::make_shared<RedoZipFile>(); });
}

}  // namespace tv::archive
