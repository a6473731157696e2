// clsManager: creation and destruction, the cleanup run, the by-name member table.
#include "maint/cls_manager.h"

#include "host/connections.h"
#include "host/context.h"
#include "maint/upload_refs.h"
#include "platform/automation/convert.h"
#include "platform/automation/registry.h"
#include "platform/pagehost/pagehost.h"
#include "toolkit/vbprocess.h"

namespace tv::maint {

// Only the page slots are filled here; toolkit_ stays empty until the first PrepareSite.
clsManager::clsManager() { host::takePageObjects(host::kAllSlots); }

// Closing and emptying the shared site connection and clearing the flag make the next object on
// this thread reopen through OpenSiteConnection instead of reusing a closed connection.
clsManager::~clsManager() {
  host::clearPageObjects(host::kAllSlots);
  toolkit_.reset();
  if (auto& site = host::siteConnection()) {
    site->Close();
    site.reset();
  }
  host::connectionOpen() = false;
}

// The VBProcess is built once per object, but DBConnstr and SqlDataBase are copied into it on
// every run, so property changes made between runs reach ReadConfig.
void clsManager::PrepareSite() {
  if (!toolkit_) toolkit_ = std::make_shared<toolkit::VBProcess>();
  toolkit_->Connectstr = DBConnstr;
  toolkit_->SqlDataBase = SqlDataBase;
  toolkit_->ReadConfig();
  auto& site = host::siteConnection();
  // Reopens when any check fails: the flag is clear, the slot is empty, or the connection is not
  // open. OpenSiteConnection either fills the slot or ends the page, so Plan's dereference of the
  // slot never sees an empty pointer.
  if (!host::connectionOpen() || !site || !site->IsOpen()) host::OpenSiteConnection(DBConnstr);
}

CleanupTarget clsManager::Target() const {
  CleanupTarget t;
  t.moduleId = ModuleID;
  t.channel = Channel;
  const auto& ctx = host::pageContext();
  // Without a Request, uploadFile is false.
  t.uploadFile = ctx.Request && IsUploadFileDir(ctx.Request->Item("UploadDir"));
  // The parts are joined with no separator and rely on ChannelPath ending in "/"; for example
  // "/news/" + "UploadFile/" gives "/news/UploadFile/".
  t.baseSitePath = ChannelPath + UploadPath;
  // Without a Server, both mapped paths are empty strings.
  t.basePhysical = ctx.Server ? ctx.Server->MapPath(t.baseSitePath) : std::string();
  t.siteRoot = ctx.Server ? ctx.Server->MapPath("/") : std::string();
  return t;
}

CleanupPlan clsManager::Plan() {
  // FilesCount is cleared before the connection is opened, so a run the connection failure ends
  // leaves it at 0.
  FilesCount = 0;
  PrepareSite();
  return PlanCleanup(*host::siteConnection(), Target());
}

UploadRemoval clsManager::Remove(const CleanupPlan& plan) {
  if (!plan.ok) {
    FilesCount = 0;
    return {};
  }
  UploadRemoval removal = RemoveUploadFiles(plan.target.siteRoot, plan.target.basePhysical, plan.candidates);
  // A file that could not be removed still counts: it was found unreferenced.
  FilesCount = static_cast<int32_t>(plan.candidates.size());
  return removal;
}

void clsManager::DelUselessFile() {
  CleanupPlan plan = Plan();
  // The plan's error is HTML-encoded before it is written. Without a Response nothing is written,
  // and in either case nothing is removed.
  if (!plan.ok) {
    if (const auto& response = host::pageContext().Response)
      response->Write("<div class=\"tv-error\">" + page::htmlEncode(plan.error) + "</div>");
    return;
  }
  Remove(plan);
}

// Built once, on the first call. FilesCount is the only property that can be both read and
// written; the other properties can only be written.
const MemberTable<clsManager>& clsManager::members() {
  static const MemberTable<clsManager> table = [] {
    MemberTable<clsManager> t;
    t.let("DBConnstr", [](clsManager& s, const Variant& v) { s.DBConnstr = toTextOrEmpty(v); });
    t.let("SqlDataBase", [](clsManager& s, const Variant& v) { s.SqlDataBase = toInteger(v); });
    t.let("ModuleID", [](clsManager& s, const Variant& v) { s.ModuleID = toInteger(v); });
    t.let("Channel", [](clsManager& s, const Variant& v) { s.Channel = toLong(v); });
    t.let("ChannelPath", [](clsManager& s, const Variant& v) { s.ChannelPath = toTextOrEmpty(v); });
    t.let("UploadPath", [](clsManager& s, const Variant& v) { s.UploadPath = toTextOrEmpty(v); });
    t.get("FilesCount", [](clsManager& s) { return Variant(s.FilesCount); });
    t.let("FilesCount", [](clsManager& s, const Variant& v) { s.FilesCount = toLong(v); });
    t.method("DelUselessFile", 0, 0, [](clsManager& s, Args&) {
      s.DelUselessFile();
      return Variant();
    });
    return t;
  }();
  return table;
}

void registerClsManager() {
  // Every creation through the ProgID makes a new object, which takes the page objects of the call
  // creating it.
  registerProgID("Tolvamer.clsManager", [] { return std::make_shared<clsManager>(); });
}

}  // namespace tv::maint
