// VBProcess: the expiring cache in the Application store, the site configuration loaded
// through it, and the query helper that turns a failing statement into an error page.
#include <string>

#include "host/connections.h"
#include "host/context.h"
#include "host/messages.h"
#include "platform/automation/convert.h"
#include "platform/automation/error.h"
#include "platform/db/db.h"
#include "platform/pagehost/pagehost.h"
#include "platform/text/strings.h"
#include "toolkit/vbprocess.h"

namespace tv::toolkit {

namespace {

// The automation error for a cache entry used before one is selected.
[[noreturn]] void raiseNoEntry() {
  throw AutomationError(static_cast<int32_t>(0x80040001u), "QuorinCacheServer", " please change the CacheName.");
}

// The stored entry as (value, time stored, empty) when it has that shape.
const SafeArray* entryArray(const Variant& entry) {
  if (!entry.isArray() || !entry.asArray()) return nullptr;
  const SafeArray& a = *entry.asArray();
  if (a.dims() != 1 || a.lbound(1) != 0 || a.ubound(1) != 2) return nullptr;
  return &a;
}

}  // namespace

void VBProcess::CachesName(std::string_view name) { CacheName = Variant(name); }

void VBProcess::Name(const Variant& name) {
  localName = text::LCase(toTextOrEmpty(name));
  localEntry = Variant();
  // Reads take no lock: a request replacing the entry a moment later is acceptable.
  if (auto& application = host::pageContext().Application)
    localEntry = application->Get(toTextOrEmpty(CacheName) + "_" + localName);
}

Variant VBProcess::Value() const {
  if (localName.empty()) raiseNoEntry();
  if (!localEntry.isArray() || !localEntry.asArray()) return Variant();
  const SafeArray& a = *localEntry.asArray();
  if (a.dims() != 1 || a.lbound(1) > 0 || a.ubound(1) < 0) return Variant();
  return a.at(0);
}

void VBProcess::SetValue(Variant value) {
  if (localName.empty()) raiseNoEntry();
  localEntry = Variant(SafeArray::vector({std::move(value), Variant(now()), Variant()}));
  if (auto application = host::pageContext().Application) {
    application->Lock();
    application->Set(toTextOrEmpty(CacheName) + "_" + localName, localEntry);
    application->UnLock();
  }
}

bool VBProcess::ObjIsEmpty() const {
  const SafeArray* entry = entryArray(localEntry);
  if (!entry) return true;
  const Variant& stored = entry->at(1);
  if (stored.type() != VarType::Date) return true;
  return diffSeconds(stored.asDate(), now()) >= static_cast<int64_t>(kReloadMinutes) * 60;
}

void VBProcess::DelCahe(const Variant& name) {
  auto application = host::pageContext().Application;
  if (!application) return;
  // The given name is used as it is; the store's keys ignore letter case anyway.
  application->Lock();
  application->Remove(toTextOrEmpty(CacheName) + "_" + toTextOrEmpty(name));
  application->UnLock();
}

void VBProcess::ReadConfig() {
  // Each step runs on its own: a failing step is skipped and the next one runs. The page's
  // end (page::PageEnd from a failing query) is no std::exception and passes through.
  auto attempt = [](auto&& step) {
    try {
      step();
    } catch (const std::exception&) {
    }
  };
  attempt([&] { Name(Variant("MyConfig")); });
  attempt([&] {
    if (ObjIsEmpty()) ReloadConfig();
  });
  attempt([&] { CacheData = Value(); });
  attempt([&] { Name(Variant("Dated")); });
  bool datedWasEmpty = true;
  attempt([&] { datedWasEmpty = ObjIsEmpty(); });
  if (datedWasEmpty) {
    attempt([&] { SetValue(Variant(dateOnly(now()))); });
  } else {
    attempt([&] {
      // Compared as text; the entry is renewed only when it expires, so on a later day
      // every call reloads until then.
      if (toTextOrEmpty(Value()) != toText(Variant(dateOnly(now())))) {
        Name(Variant("MyConfig"));
        ReloadConfig();
        CacheData = Value();
      }
    });
  }
  auto position = [&](int column) {
    if (!CacheData.isArray() || !CacheData.asArray()) raise(err::TypeMismatch);
    return toTextOrEmpty(CacheData.asArray()->at(column, 0));
  };
  attempt([&] { SiteName = position(1); });
  attempt([&] { FSO_ScriptName = position(30); });
  attempt([&] { PreviewSetting = position(39); });
}

void VBProcess::ReloadConfig() {
  std::shared_ptr<db::Recordset> rs;
  try {
    rs = Execute("Select * from [QX_Config] ");
    SetValue(Variant(rs->GetRows(1)));
  } catch (const std::exception&) {
    // An empty table (GetRows fails) or no selected entry (the store raises): nothing stored.
  }
  if (rs) rs->Close();
}

std::shared_ptr<db::Recordset> VBProcess::Execute(const std::string& sql) {
  auto& site = host::siteConnection();
  // The flag alone is not trusted: a connection closed by another object is reopened.
  if (!host::connectionOpen() || !site || !site->IsOpen()) host::OpenSiteConnection(Connectstr);
  try {
    return host::siteConnection()->Execute(sql);
  } catch (const std::exception&) {
  }
  if (auto& failed = host::siteConnection()) failed->Close();
  host::siteConnection().reset();
  host::connectionOpen() = false;
  auto response = host::pageContext().Response;
  if (response) {
    response->Write("查询数据的时候发现错误，请检查您的查询代码是否正确。");
    response->Write("错误代码如下：<br /><font color=\"red\">");
    // Statements carry text cut from remote pages; encoded so it cannot run in the admin page.
    response->Write(page::htmlEncode(sql) + "</font>");
  }
  host::writeAndEnd("");
}

void addCacheMembers(MemberTable<VBProcess>& t) {
  t.get("Version", [](VBProcess&) { return Variant(kVersion); });
  t.get("CacheName", [](VBProcess& self) { return self.CacheName; });
  t.let("CacheName", [](VBProcess& self, const Variant& v) { self.CacheName = v; });
  t.let("CachesName", [](VBProcess& self, const Variant& v) { self.CachesName(toText(v)); });
  t.let("Name", [](VBProcess& self, const Variant& v) { self.Name(v); });
  t.get("Value", [](VBProcess& self) { return self.Value(); });
  t.let("Value", [](VBProcess& self, const Variant& v) { self.SetValue(v); });
  t.method("ObjIsEmpty", 0, 0, [](VBProcess& self, Args&) { return Variant(self.ObjIsEmpty()); });
  t.method("DelCahe", 1, 1, [](VBProcess& self, Args& a) {
    self.DelCahe(a[0]);
    return Variant();
  });
  t.get("CacheData", [](VBProcess& self) { return self.CacheData; });
  t.let("CacheData", [](VBProcess& self, const Variant& v) { self.CacheData = v; });
  t.get("SiteName", [](VBProcess& self) { return Variant(self.SiteName); });
  t.let("SiteName", [](VBProcess& self, const Variant& v) { self.SiteName = toTextOrEmpty(v); });
  t.get("FSO_ScriptName", [](VBProcess& self) { return Variant(self.FSO_ScriptName); });
  t.let("FSO_ScriptName", [](VBProcess& self, const Variant& v) { self.FSO_ScriptName = toTextOrEmpty(v); });
  t.get("PreviewSetting", [](VBProcess& self) { return Variant(self.PreviewSetting); });
  t.let("PreviewSetting", [](VBProcess& self, const Variant& v) { self.PreviewSetting = toTextOrEmpty(v); });
  t.let("Connectstr", [](VBProcess& self, const Variant& v) { self.Connectstr = toTextOrEmpty(v); });
  t.let("SqlDataBase", [](VBProcess& self, const Variant& v) { self.SqlDataBase = toInteger(v); });
  t.method("Execute", 1, 1, [](VBProcess& self, Args& a) {
    // By name the recordset is an object with its own members (EOF, Fields, MoveNext, ...).
    return Variant(std::static_pointer_cast<Dispatch>(self.Execute(toTextOrEmpty(a[0]))));
  });
  t.method("ReadConfig", 0, 0, [](VBProcess& self, Args&) {
    self.ReadConfig();
    return Variant();
  });
  t.method("ReloadConfig", 0, 0, [](VBProcess& self, Args&) {
    self.ReloadConfig();
    return Variant();
  });
}

}  // namespace tv::toolkit
