// FlashCollection: creation, the by-name member table and the ProgID registration.
#include "collect/flash/flash_collection.h"

#include "collect/common/cached_row.h"
#include "collect/common/member_table.h"
#include "collect/flash/flash_kind.h"
#include "platform/automation/convert.h"
#include "platform/automation/registry.h"

namespace tv::flash {

// The shared ContentCollection base receives the media kind's description.
FlashCollection::FlashCollection() : collect::ContentCollection(flashKind()) {}
FlashCollection::~FlashCollection() = default;

const MemberTable<FlashCollection>& FlashCollection::members() {
  // The table is built on the first call and reused afterwards; a function-local static is
  // initialised only once. The shared members are added first, then the kind's own.
  static const MemberTable<FlashCollection> table = [] {
    MemberTable<FlashCollection> t;
    collect::addCollectionMembers(t);
    // The let entries are setters only, which is why the progress properties are write-only by
    // name.
    t.let("ProsBorder", [](FlashCollection& s, const Variant& v) { s.ProsBorder = toTextOrEmpty(v); });
    t.let("ProsColor", [](FlashCollection& s, const Variant& v) { s.ProsColor = toTextOrEmpty(v); });
    t.let("ProsBack", [](FlashCollection& s, const Variant& v) { s.ProsBack = toTextOrEmpty(v); });
    t.let("SpeedColor", [](FlashCollection& s, const Variant& v) { s.SpeedColor = toTextOrEmpty(v); });
    t.let("Space", [](FlashCollection& s, const Variant& v) { s.Space = toInteger(v); });
    // The two numbers are the minimum and maximum argument counts accepted for each method.
    t.method("ReadFlashConfig", 0, 0, [](FlashCollection& s, Args&) { s.ReadFlashConfig(); return Variant(); });
    t.method("ReloadFlashConfig", 0, 0, [](FlashCollection& s, Args&) { s.ReloadFlashConfig(); return Variant(); });
    t.method("ReadFlashItem", 1, 1, [](FlashCollection& s, Args& a) { s.ReadFlashItem(a[0]); return Variant(); });
    t.method("ReloadFlashItem", 1, 1, [](FlashCollection& s, Args& a) { s.ReloadFlashItem(a[0]); return Variant(); });
    t.method("GetClassID", 3, 3, [](FlashCollection& s, Args& a) {
      return Variant(s.GetClassID(toLong(a[0]), toTextOrEmpty(a[1]), toTextOrEmpty(a[2])));
    });
    t.method("ClassUpdateCount", 2, 2, [](FlashCollection& s, Args& a) {
      s.ClassUpdateCount(toLong(a[0]), toLong(a[1]));
      // Unlike the other void methods, which return an empty Variant, this returns an empty
      // string.
      return Variant(std::string());
    });
    t.method("ShowFlashMode", 1, 1, [](FlashCollection& s, Args& a) { return Variant(s.ShowFlashMode(a[0])); });
    t.method("ReadComeFrom", 1, 1, [](FlashCollection& s, Args& a) { return Variant(s.ReadComeFrom(a[0])); });
    return t;
  }();
  return table;
}

void registerFlashCollection() {
  // Each creation under the kind's ProgID makes a new FlashCollection.
  registerProgID(flashKind().progId, [] { return std::make_shared<FlashCollection>(); });
}

}  // namespace tv::flash
