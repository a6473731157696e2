// Downloader's member table for callers by name (host pages), in the order of its interface.
#include "platform/automation/convert.h"
#include "platform/automation/registry.h"
#include "platform/text/strings.h"
#include "transfer/downloader.h"

namespace tv::transfer {

namespace {

// An optional by-reference text argument: its value, or fallback when absent.
std::string textArg(const Args& a, size_t i, const std::string& fallback) {
  // A missing argument and an empty one both give the fallback. Any other value is converted with
  // toText.
  const Variant& v = arg(a, i);
  return v.isMissing() || v.isEmpty() ? fallback : toText(v);
}

}  // namespace

// Builds the table once, on the first call, through a lambda that initialises a function-local
// static. Later calls get that same table. A name registered only with let, such as setCookie,
// Progress or SaveFile, can be written but not read through this table. A name registered only
// with get, such as Version, FileSize or IsFtp, can only be read.
const MemberTable<Downloader>& Downloader::members() {
  static const MemberTable<Downloader> table = [] {
    MemberTable<Downloader> t;
    // ErrNumber is read and written straight on the field. Writes go through toInteger.
    t.get("ErrNumber", [](Downloader& d) { return Variant(d.ErrNumber); });
    t.let("ErrNumber", [](Downloader& d, const Variant& v) { d.ErrNumber = toInteger(v); });
    t.get("DownFileUrl", [](Downloader& d) { return Variant(d.DownFileUrl); });
    t.let("DownFileUrl", [](Downloader& d, const Variant& v) { d.DownFileUrl = toText(v); });
    t.let("setCookie", [](Downloader& d, const Variant& v) { d.setCookie = toText(v); });
    // Execute's result is discarded: the caller always gets an empty Variant.
    t.method("Execute", 0, 0, [](Downloader& d, Args&) {
      d.Execute();
      return Variant();
    });
    t.method("DownAddress", 0, 0, [](Downloader& d, Args&) { return Variant(d.DownAddress()); });
    // Each of the four arguments may be missing or empty. The three text arguments then become ""
    // and the port becomes 21, so FTPConnection("h") calls FTPConnection("h", "", "", 21).
    t.method("FTPConnection", 0, 4, [](Downloader& d, Args& a) {
      const Variant& p = arg(a, 3);
      // toLong's result is narrowed to int32_t for the port.
      int32_t port = p.isMissing() || p.isEmpty() ? 21 : toLong(p);
      d.FTPConnection(textArg(a, 0, ""), textArg(a, 1, ""), textArg(a, 2, ""), port);
      return Variant();
    });
    // Version reads the kVersion constant and ignores the instance.
    t.get("Version", [](Downloader&) { return Variant(kVersion); });
    t.let("Progress", [](Downloader& d, const Variant& v) { d.Progress = toBool(v); });
    t.let("UnsealDown", [](Downloader& d, const Variant& v) { d.UnsealDown = toBool(v); });
    t.let("SaveFile", [](Downloader& d, const Variant& v) { d.SaveFile = toText(v); });
    // Writing url goes through setUrl rather than a field, so whatever setUrl derives from the
    // address is refreshed on each assignment.
    t.let("url", [](Downloader& d, const Variant& v) { d.setUrl(toText(v)); });
    t.get("url", [](Downloader& d) { return Variant(d.url()); });
    // ReferHost is trimmed on the way in.
    t.let("ReferHost", [](Downloader& d, const Variant& v) { d.ReferHost = text::Trim(toText(v)); });
    // SaveFilePath is written through SetSaveFilePath and read back through SaveFilePathValue.
    t.let("SaveFilePath", [](Downloader& d, const Variant& v) { d.SetSaveFilePath(toText(v)); });
    t.get("SaveFilePath", [](Downloader& d) { return Variant(d.SaveFilePathValue()); });
    t.let("AutoRename", [](Downloader& d, const Variant& v) { d.AutoRename = toInteger(v); });
    t.let("PlusPrefix", [](Downloader& d, const Variant& v) { d.PlusPrefix = toBool(v); });
    // SetFilePrefix and SetFileSuffix strip the characters * ' ? space | and comma. A result
    // shorter than two characters clears the value. SetFilePrefix also removes "@NULL".
    t.let("FilePrefix", [](Downloader& d, const Variant& v) { d.SetFilePrefix(toText(v)); });
    t.let("FileSuffix", [](Downloader& d, const Variant& v) { d.SetFileSuffix(toText(v)); });
    t.let("FilterName", [](Downloader& d, const Variant& v) { d.FilterName = toText(v); });
    t.get("FileSize", [](Downloader& d) { return Variant(d.FileSizeLong()); });
    // MaxSize goes through SetMaxSizeKB instead of being stored as given.
    t.let("MaxSize", [](Downloader& d, const Variant& v) { d.SetMaxSizeKB(toLong(v)); });
    t.let("LeastSize", [](Downloader& d, const Variant& v) { d.LeastSize = toLong(v); });
    // InceptExt is kept trimmed. CheckAllowedExt later splits it on commas.
    t.let("InceptExt", [](Downloader& d, const Variant& v) { d.InceptExt = text::Trim(toText(v)); });
    t.get("Description", [](Downloader& d) { return Variant(d.Description()); });
    t.get("IsFtp", [](Downloader& d) { return Variant(d.IsFtp); });
    t.get("Server", [](Downloader& d) { return Variant(d.Server); });
    t.get("UserName", [](Downloader& d) { return Variant(d.UserName); });
    t.get("PassWord", [](Downloader& d) { return Variant(d.PassWord); });
    t.get("port", [](Downloader& d) { return Variant(d.port); });
    t.get("FileFtpPathName", [](Downloader& d) { return Variant(d.FileFtpPathName); });
    // GetHeader's argument is optional and defaults to "".
    t.method("GetHeader", 0, 1, [](Downloader& d, Args& a) { return Variant(d.GetHeader(textArg(a, 0, ""))); });
    t.method("StartDownLoad", 0, 0, [](Downloader& d, Args&) { return Variant(d.StartDownLoad()); });
    t.method("Cancel", 0, 0, [](Downloader& d, Args&) {
      d.Cancel();
      return Variant();
    });
    t.method("GetFileName", 0, 0, [](Downloader& d, Args&) { return Variant(d.GetFileName()); });
    // GetFileEXT is exposed as a read-only property, not a method. It raises InvalidProcedureCall
    // when FileFtpPathName has no dot.
    t.get("GetFileEXT", [](Downloader& d) { return Variant(d.GetFileEXT()); });
    t.method("GetFullFilePath", 0, 0, [](Downloader& d, Args&) { return Variant(d.GetFullFilePath()); });
    // The single argument is passed straight to toText, without textArg's fallback.
    t.method("AddFileSuffix", 1, 1, [](Downloader& d, Args& a) { return Variant(d.AddFileSuffix(toText(arg(a, 0)))); });
    t.method("GenFileName", 0, 0, [](Downloader& d, Args&) { return Variant(d.GenFileName()); });
    t.method("GetRndFileName", 0, 0, [](Downloader& d, Args&) { return Variant(d.GetRndFileName()); });
    // CheckPath, CheckFileType, URLDecode and CreatedPathEx are static, so the instance is
    // ignored.
    t.method("CheckPath", 1, 1, [](Downloader&, Args& a) { return Variant(Downloader::CheckPath(toText(arg(a, 0)))); });
    t.method("CheckFileType", 1, 1,
             [](Downloader&, Args& a) { return Variant(Downloader::CheckFileType(toText(arg(a, 0)))); });
    t.method("CheckNamestr", 1, 1, [](Downloader& d, Args& a) { return Variant(d.CheckNamestr(toText(arg(a, 0)))); });
    t.method("URLDecode", 1, 1, [](Downloader&, Args& a) { return Variant(Downloader::URLDecode(toText(arg(a, 0)))); });
    t.method("CreatedPathEx", 1, 1,
             [](Downloader&, Args& a) { return Variant(Downloader::CreatedPathEx(toText(arg(a, 0)))); });
    return t;
  }();
  return table;
}

void registerDownloader() {
  // Each creation under this ProgID makes a new Downloader held by a shared_ptr.
  registerProgID("Tolvamer.Downloader", [] { return std::make_shared<Downloader>(); });
}

}  // namespace tv::transfer
