// SoftCollection: creation, the properties the host page sets, the by-name member table and
// the ProgID registration.
#include "collect/soft/soft_collection.h"

#include "collect/common/member_table.h"
#include "collect/soft/soft_kind.h"
#include "platform/automation/convert.h"
#include "platform/automation/registry.h"
#include "platform/text/strings.h"

namespace tv::soft {

// Hands the software kind's description to the shared base, so the base uses the tables, cache
// names and item column positions defined in softKind().
SoftCollection::SoftCollection() : collect::ContentCollection(softKind()) {}
SoftCollection::~SoftCollection() = default;

// An empty value returns early and keeps the current path. Otherwise backslashes become slashes
// before the trim, and a trailing "/" is ensured. For example, " D:\soft\tmp " becomes
// "D:/soft/tmp/", and a value of blanks only becomes "/".
void SoftCollection::setUnzipPath(const std::string& value) {
  if (value.empty()) return;
  std::string path = text::Trim(text::Replace(value, "\\", "/"));
  if (path.empty() || path.back() != '/') path += '/';
  unzipPath_ = path;
}

void SoftCollection::setZipSwitch(const Variant& value) { ZipSwitch = toBool(value); }

// Built once, on the first call, by the static initializer, and shared by every instance. The
// shared collection members go in first and the software members follow.
const MemberTable<SoftCollection>& SoftCollection::members() {
  static const MemberTable<SoftCollection> table = [] {
    using S = SoftCollection;
    MemberTable<S> t;
    collect::addCollectionMembers(t);
    // SoftSize is the only software property in this table that can be read by name as well as
    // set; the others added here are set-only.
    t.get("SoftSize", [](S& s) { return Variant(s.SoftSize); });
    t.let("SoftSize", [](S& s, const Variant& v) { s.SoftSize = toLong(v); });
    t.let("SendCookie", [](S& s, const Variant& v) { s.SendCookie = toTextOrEmpty(v); });
    t.let("MaxCount", [](S& s, const Variant& v) { s.MaxCount = toInteger(v); });
    // Routed through setUnzipPath so that values set by name get the same slash and trailing-"/"
    // normalisation.
    t.let("UnzipPath", [](S& s, const Variant& v) { s.setUnzipPath(toTextOrEmpty(v)); });
    t.let("ClearedStr", [](S& s, const Variant& v) { s.ClearedStr = toTextOrEmpty(v); });
    t.let("ClearAddr", [](S& s, const Variant& v) { s.ClearAddr = toBool(v); });
    t.let("ReplaceType", [](S& s, const Variant& v) { s.ReplaceType = toTextOrEmpty(v); });
    t.let("ClassNameType", [](S& s, const Variant& v) { s.ClassNameType = toBool(v); });
    t.let("AutoSize", [](S& s, const Variant& v) { s.AutoSize = toBool(v); });
    t.let("UseItemPath", [](S& s, const Variant& v) { s.UseItemPath = toBool(v); });
    t.let("LockedRAR", [](S& s, const Variant& v) { s.LockedRAR = toBool(v); });
    t.let("UnzipPass", [](S& s, const Variant& v) { s.UnzipPass = toTextOrEmpty(v); });
    t.let("Synchro", [](S& s, const Variant& v) { s.Synchro = toBool(v); });
    t.let("ProsBorder", [](S& s, const Variant& v) { s.ProsBorder = toTextOrEmpty(v); });
    t.let("ProsColor", [](S& s, const Variant& v) { s.ProsColor = toTextOrEmpty(v); });
    t.let("ProsBack", [](S& s, const Variant& v) { s.ProsBack = toTextOrEmpty(v); });
    t.let("SpeedColor", [](S& s, const Variant& v) { s.SpeedColor = toTextOrEmpty(v); });
    t.let("Space", [](S& s, const Variant& v) { s.Space = toInteger(v); });
    t.let("DownName", [](S& s, const Variant& v) { s.DownName = toTextOrEmpty(v); });
    // Goes through setZipSwitch so the host page's text form is converted the same way as a direct
    // call.
    t.let("ZipSwitch", [](S& s, const Variant& v) { s.setZipSwitch(v); });
    t.let("LeastSize", [](S& s, const Variant& v) { s.LeastSize = toLong(v); });
    t.method("ReloadSoftConfig", 0, 0, [](S& s, Args&) { s.ReloadSoftConfig(); return Variant(); });
    t.method("ReadSoftConfig", 0, 0, [](S& s, Args&) { s.ReadSoftConfig(); return Variant(); });
    t.method("ReloadSoftItem", 1, 1, [](S& s, Args& a) { s.ReloadSoftItem(a[0]); return Variant(); });
    t.method("ReadSoftItem", 1, 1, [](S& s, Args& a) { s.ReadSoftItem(a[0]); return Variant(); });
    // Static, so the object passed in is ignored; both arguments are converted to text before the
    // replacement.
    t.method("ReplaceSoftType", 2, 2, [](S&, Args& a) {
      return Variant(S::ReplaceSoftType(toTextOrEmpty(a[0]), toTextOrEmpty(a[1])));
    });
    t.method("SelDownServer", 1, 1, [](S& s, Args& a) { s.SelDownServer(a[0]); return Variant(); });
    t.method("AddDownServer", 4, 4, [](S& s, Args& a) { s.AddDownServer(a[0], a[1], a[2], a[3]); return Variant(); });
    t.method("GetTempDirectory", 0, 0, [](S& s, Args&) { return Variant(s.GetTempDirectory()); });
    // FileDownload accepts two to five arguments. Any trailing argument that is absent, missing or
    // empty takes the header's default: a call with only (url, path) runs with blnPross 0,
    // mvarLeast 100 and an empty strHost.
    t.method("FileDownload", 2, 5, [](S& s, Args& a) {
      // Optional arguments left out arrive missing (or not at all).
      auto opt = [&a](size_t i) { return i < a.size() && !a[i].isMissing() ? a[i] : Variant(); };
      return Variant(s.FileDownload(toTextOrEmpty(a[0]), toTextOrEmpty(a[1]),
                                    opt(2).isEmpty() ? int16_t{0} : toInteger(opt(2)),
                                    opt(3).isEmpty() ? int32_t{100} : toLong(opt(3)),
                                    opt(4).isEmpty() ? std::string() : toTextOrEmpty(opt(4))));
    });
    return t;
  }();
  return table;
}

void registerSoftCollection() {
  // Registers the kind's ProgID with a factory that creates a new SoftCollection for each creation
  // request.
  registerProgID(softKind().progId, [] { return std::make_shared<SoftCollection>(); });
}

}  // namespace tv::soft
