// The by-name members every kind's class has: the properties the host page sets, the admin
// dispatcher, the cache clean-up and InnerHtml. A kind adds its own members after these.
#pragma once

#include "collect/common/content_collection.h"
#include "platform/automation/convert.h"
#include "platform/automation/dispatch.h"

namespace tv::collect {

// Adds the shared members to the member table of Kind (a ContentCollection).
template <class Kind>
void addCollectionMembers(MemberTable<Kind>& t) {
  t.method("ShowCollection", 0, 0, [](Kind& s, Args&) { s.ShowCollection(); return Variant(); });
  t.method("RemoveAllCache", 0, 0, [](Kind& s, Args&) { s.RemoveAllCache(); return Variant(); });
  t.method("InnerHtml", 1, 1, [](Kind& s, Args& a) { s.InnerHtml(toTextOrEmpty(a[0])); return Variant(); });
  t.let("PageListNum", [](Kind& s, const Variant& v) { s.PageListNum = toInteger(v); });
  t.let("ScriptFileName", [](Kind& s, const Variant& v) { s.ScriptFileName = toTextOrEmpty(v); });
  t.let("ModuleName", [](Kind& s, const Variant& v) { s.ModuleName = toTextOrEmpty(v); });
  t.let("ChannelPath", [](Kind& s, const Variant& v) { s.ChannelPath = toTextOrEmpty(v); });
  t.let("ConnString", [](Kind& s, const Variant& v) { s.ConnString = toTextOrEmpty(v); });
  t.let("DBConnstr", [](Kind& s, const Variant& v) { s.DBConnstr = toTextOrEmpty(v); });
  t.let("SqlDataBase", [](Kind& s, const Variant& v) { s.SqlDataBase = toInteger(v); });
}

}  // namespace tv::collect
