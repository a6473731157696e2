// The upload cleanup page: form, preview and confirmed removal through clsManager.
#include "maint/upload_clean_page.h"

#include <sodium.h>

#include <cstdio>

#include "maint/cls_manager.h"
#include "platform/automation/convert.h"
#include "platform/automation/registry.h"
#include "platform/pagehost/origin.h"
#include "platform/text/strings.h"

namespace tv::maint {

namespace {

// The modules offered in the form. ReadChoice accepts only these ids, and the select lists them in
// this order, with 5 before 4.
struct ModuleName {
  int16_t id;
  const char* name;
};
// Ids 1, 2, 3, 5 and 4 are the cases DefaultChannelPath and ReferenceQueries know. Any other id is
// refused by ReadChoice, so their default branches are reached only through id 4.
constexpr ModuleName kModules[] = {{1, "文章"}, {2, "软件"}, {3, "商城"}, {5, "动画"}, {4, "广告"}};

// Request and file-system text goes through this before it is written into the HTML.
std::string enc(std::string_view s) { return page::htmlEncode(s); }

// Below 1024 the byte count is shown whole, then KB and MB with one decimal and GB with two. For
// example, 1023 stays in bytes and 1536 gives "1.5 KB".
std::string sizeText(uint64_t bytes) {
  char buf[64];
  if (bytes < 1024)
    std::snprintf(buf, sizeof buf, "%llu 字节", static_cast<unsigned long long>(bytes));
  else if (bytes < 1024ull * 1024)
    std::snprintf(buf, sizeof buf, "%.1f KB", bytes / 1024.0);
  else if (bytes < 1024ull * 1024 * 1024)
    std::snprintf(buf, sizeof buf, "%.1f MB", bytes / (1024.0 * 1024));
  else
    std::snprintf(buf, sizeof buf, "%.2f GB", bytes / (1024.0 * 1024 * 1024));
  return buf;
}

// A non-negative 32-bit number, or -1.
int64_t numberOf(std::string_view s) {
  // More than 10 digits cannot fit INT32_MAX (2147483647 has 10). Refusing them first also keeps v
  // from overflowing int64 inside the loop.
  if (s.empty() || s.size() > 10) return -1;
  int64_t v = 0;
  for (char c : s) {
    // A sign or a space is refused too, so "-5", "+5" and " 5" all give -1.
    if (c < '0' || c > '9') return -1;
    v = v * 10 + (c - '0');
  }
  // For example, 2147483648 has ten digits but exceeds INT32_MAX, so it gives -1. Zero passes
  // here, and each caller decides whether 0 is acceptable.
  return v <= INT32_MAX ? v : -1;
}

// The response is dereferenced without a check; ShowPage returns early when it is missing, before
// any writer runs.
page::Response& out() { return *page::currentPage().response; }

}  // namespace

// Order matters: the same files in another scan order give another digest. The NUL after the name
// and the newline after the size keep fields apart, so name "a1" with size 2 and name "a" with
// size 12 mix different bytes.
std::string CandidateDigest(const CleanupPlan& plan) {
  // FNV-1a over every candidate: enough to notice a changed list, not a secret.
  uint64_t h = 1469598103934665603ull;
  auto mix = [&h](std::string_view bytes) {
    for (unsigned char c : bytes) {
      h ^= c;
      h *= 1099511628211ull;
    }
  };
  for (const auto& f : plan.candidates) {
    mix(f.folder);
    mix(std::string_view("/", 1));
    mix(f.name);
    mix(std::string_view("\0", 1));
    mix(std::to_string(f.size));
    mix(std::string_view("\n", 1));
  }
  // "%016llx" pads with zeros, so the digest is always 16 hex characters. Confirm compares it as
  // text with the posted digest.
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
  return buf;
}

// Returns "" when there is no session, which Confirm treats as a refusal. A stored value of any
// length other than 64 is replaced by 32 random bytes in hex. The preview and the later
// confirmation therefore read the same token while the session lasts.
std::string UploadCleanPage::SessionToken() {
  const auto& session = page::currentPage().session;
  if (!session) return {};
  std::string token = toTextOrEmpty(session->Get(kCleanTokenKey));
  if (token.size() == 64) return token;
  unsigned char bytes[32];
  randombytes_buf(bytes, sizeof bytes);
  char hex[65];
  // The output needs 2 × 32 hex characters plus the terminator, hence 65 bytes.
  sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
  token = hex;
  session->Set(kCleanTokenKey, Variant(token));
  return token;
}

// Values come from the form on POST (the confirmation) and from the query string otherwise (the
// preview). Empty fields keep Choice's defaults. Each invalid field overwrites problem, so the
// last failure found is the one reported, while valid fields are still kept for redrawing the
// form.
UploadCleanPage::Choice UploadCleanPage::ReadChoice(const page::Request& request) const {
  const bool posted = request.ServerVariables("REQUEST_METHOD") == "POST";
  auto value = [&](std::string_view key) { return posted ? request.Form(key) : request.QueryString(key); };
  Choice c;
  const std::string channel = value("ChannelID"), module = value("ModuleID"), dir = value("UploadDir");
  if (!channel.empty()) {
    const int64_t n = numberOf(channel);
    // Zero and non-numbers both land here, and channel keeps its default of 1.
    if (n <= 0)
      c.problem = "频道编号必须是正整数。";
    else
      c.channel = static_cast<int32_t>(n);
  }
  if (!module.empty()) {
    const int64_t n = numberOf(module);
    bool known = false;
    // numberOf's -1 equals no id, so non-numeric input counts as unknown.
    for (const auto& m : kModules) known = known || m.id == n;
    if (!known)
      c.problem = "请选择频道的内容模块。";
    else
      c.moduleId = static_cast<int16_t>(n);
  }
  // The canonical spelling is stored, so "uploadpic" becomes "UploadPic". That lets the form's
  // selected option and the hidden field match it exactly.
  if (!dir.empty()) {
    if (text::EqualsNoCase(dir, "UploadPic"))
      c.uploadDir = "UploadPic";
    else if (text::EqualsNoCase(dir, "UploadFile"))
      c.uploadDir = "UploadFile";
    else
      c.problem = "上传目录只能是 UploadPic 或 UploadFile。";
  }
  c.channelPath = value("ChannelPath");
  // An empty path takes the module's default. When the module was refused, moduleId is still 1,
  // which gives "/article/".
  if (c.channelPath.empty()) c.channelPath = DefaultChannelPath(c.moduleId);
  if (!ValidChannelPath(c.channelPath))
    c.problem = "频道目录须以 / 开头和结尾，且不能含有 .. 之类的上级目录。";
  return c;
}

void UploadCleanPage::WriteForm(const Choice& c, std::string_view message) {
  std::string h = "<h1 class=\"tv-title\">清理无用上传文件</h1>\n";
  if (!message.empty()) h += "<div class=\"tv-error\">" + enc(message) + "</div>\n";
  h += "<p class=\"tv-note\">找出频道上传目录（及其下一级子目录）中没有任何内容记录引用的文件。"
       "先预览将被删除的文件，确认后才会删除。</p>\n"
       "<form class=\"tv-clean-form\" method=\"get\" action=\"\">\n"
       "<input type=\"hidden\" name=\"action\" value=\"preview\">\n"
       "<label>频道编号 <input type=\"number\" name=\"ChannelID\" min=\"1\" value=\"" + std::to_string(c.channel) +
       "\" required></label>\n<label>内容模块 <select name=\"ModuleID\" id=\"ModuleID\">";
  for (const auto& m : kModules)
    h += "<option value=\"" + std::to_string(m.id) + "\"" + (m.id == c.moduleId ? " selected" : "") + ">" + m.name +
         "</option>";
  h += "</select></label>\n<label>频道目录 <input type=\"text\" name=\"ChannelPath\" id=\"ChannelPath\" value=\"" +
       enc(c.channelPath) + "\" required></label>\n<label>上传目录 <select name=\"UploadDir\">";
  for (const char* d : {"UploadPic", "UploadFile"})
    h += std::string("<option value=\"") + d + "\"" + (c.uploadDir == d ? " selected" : "") + ">" + d +
         "/</option>";
  h += "</select></label>\n<button type=\"submit\">预览</button>\n</form>\n"
       "<script>\n(function(){var m=document.getElementById('ModuleID'),p=document.getElementById('ChannelPath');"
       "var d={'1':'/article/','2':'/soft/','3':'/shop/','5':'/flash/','4':'/'};"
       "m.addEventListener('change',function(){var known=false;for(var k in d)if(d[k]===p.value)known=true;"
       "if(known||p.value==='')p.value=d[m.value];});})();\n</script>\n";
  out().Write(h);
}

void UploadCleanPage::WritePreview(const Choice& c, const CleanupPlan& plan, std::string_view notice) {
  const std::string base = plan.target.baseSitePath;
  std::string h = "<h1 class=\"tv-title\">清理无用上传文件：预览</h1>\n";
  if (!notice.empty()) h += "<div class=\"tv-error\">" + enc(notice) + "</div>\n";
  h += "<p class=\"tv-clean-summary\">频道 " + std::to_string(c.channel) + "，上传目录 <b>" + enc(base) + "</b>：";
  // A missing folder still yields an ok plan. This branch stops before the counts and before any
  // confirmation form is written.
  if (!plan.baseExists) {
    h += "目录不存在，没有需要清理的文件。</p>\n<p><a href=\"?\">返回</a></p>\n";
    out().Write(h);
    return;
  }
  h += "共检查 " + std::to_string(plan.scanned) + " 个文件，其中 <b id=\"clean-count\">" +
       std::to_string(plan.candidates.size()) + "</b> 个没有被任何记录引用，合计 <b id=\"clean-size\">" +
       sizeText(plan.totalBytes) + "</b>。</p>\n";
  for (const auto& u : plan.unreadable)
    h += "<div class=\"tv-error\">子目录 " + enc(u) + " 无法读取，已跳过。</div>\n";
  if (plan.candidates.empty()) {
    h += "<p>没有需要删除的文件。</p>\n<p><a href=\"?\">返回</a></p>\n";
    out().Write(h);
    return;
  }
  h += "<table class=\"tableborder tv-clean-list\"><tr><th>文件</th><th>大小</th></tr>\n";
  // At most kPreviewNames rows are listed, but the digest in the confirm form still covers every
  // candidate.
  const size_t shown = std::min(plan.candidates.size(), kPreviewNames);
  for (size_t i = 0; i < shown; ++i) {
    const auto& f = plan.candidates[i];
    h += "<tr><td>" + enc(SitePathOf(base, f)) + "</td><td>" + sizeText(f.size) + "</td></tr>\n";
  }
  h += "</table>\n";
  if (shown < plan.candidates.size())
    h += "<p class=\"tv-note\">只列出前 " + std::to_string(shown) + " 个，另有 " +
         std::to_string(plan.candidates.size() - shown) + " 个文件未列出。</p>\n";
  // Posted to the page itself without the preview's query string.
  const std::string self = page::currentPage().request->ServerVariables("SCRIPT_NAME");
  // The hidden fields carry the choice back by POST, so ReadChoice reads them from the form. The
  // digest ties the confirmation to this exact list. SessionToken may create and store the token
  // at this point.
  h += "<form method=\"post\" action=\"" + enc(self) + "\" class=\"tv-clean-confirm\">\n"
       "<input type=\"hidden\" name=\"action\" value=\"delete\">\n"
       "<input type=\"hidden\" name=\"ChannelID\" value=\"" + std::to_string(c.channel) + "\">\n"
       "<input type=\"hidden\" name=\"ModuleID\" value=\"" + std::to_string(c.moduleId) + "\">\n"
       "<input type=\"hidden\" name=\"ChannelPath\" value=\"" + enc(c.channelPath) + "\">\n"
       "<input type=\"hidden\" name=\"UploadDir\" value=\"" + enc(c.uploadDir) + "\">\n"
       "<input type=\"hidden\" name=\"digest\" value=\"" + CandidateDigest(plan) + "\">\n"
       "<input type=\"hidden\" name=\"token\" value=\"" + SessionToken() + "\">\n"
       "<button type=\"submit\" id=\"clean-confirm\">确认删除这 " + std::to_string(plan.candidates.size()) +
       " 个文件</button> <a href=\"?\">取消</a>\n</form>\n";
  out().Write(h);
}

// The page's connection settings are copied into manager before planning. UploadPath gets a
// trailing "/", for example "UploadPic/", matching the folder form of ChannelPath.
CleanupPlan UploadCleanPage::PlanFor(clsManager& manager, const Choice& c) const {
  manager.DBConnstr = DBConnstr;
  manager.SqlDataBase = SqlDataBase;
  manager.ModuleID = c.moduleId;
  manager.Channel = c.channel;
  manager.ChannelPath = c.channelPath;
  manager.UploadPath = c.uploadDir + "/";
  return manager.Plan();
}

// Every check runs before any planning: the method is POST, the browser reports this site as
// origin, a session token exists, and the posted token matches it in length and bytes.
// sodium_memcmp compares those bytes in constant time. Any failure gives status 403 and the form,
// and nothing is removed.
void UploadCleanPage::Confirm(const Choice& c) {
  const auto& request = *page::currentPage().request;
  // On a session with no token yet, SessionToken creates one here, which a posted token cannot
  // match.
  const std::string token = SessionToken(), sent = request.Form("token");
  if (request.ServerVariables("REQUEST_METHOD") != "POST" || !page::sentFromThisSite(request) || token.empty() ||
      sent.size() != token.size() || sodium_memcmp(sent.data(), token.data(), token.size()) != 0) {
    page::currentPage().response->SetStatus(403);
    WriteForm(c, "删除请求无效：请从本站的预览页面确认删除。没有删除任何文件。");
    return;
  }
  clsManager manager;
  // The plan is recomputed from scratch rather than taken from the preview. Its digest must then
  // equal the posted one before anything is removed.
  CleanupPlan plan = PlanFor(manager, c);
  if (!plan.ok) {
    WriteForm(c, plan.error);
    return;
  }
  // If any candidate's folder, name, size or order has changed, the new preview is shown with a
  // fresh confirm form instead of removing files.
  if (CandidateDigest(plan) != request.Form("digest")) {
    WritePreview(c, plan, "预览之后文件或引用有了变化，没有删除任何文件。请核对下面的新列表后再确认。");
    return;
  }
  UploadRemoval removal = manager.Remove(plan);
  std::string h = "<h1 class=\"tv-title\">清理无用上传文件：完成</h1>\n<p class=\"tv-clean-result\">上传目录 <b>" +
                  enc(plan.target.baseSitePath) + "</b> 中找到 <b id=\"clean-files-count\">" +
                  std::to_string(manager.FilesCount) + "</b> 个无用文件，已删除 " + std::to_string(removal.removed) +
                  " 个。</p>\n";
  if (!removal.failed.empty()) {
    h += "<div class=\"tv-error\">以下文件没有删除：<ul>";
    for (const auto& f : removal.failed) h += "<li>" + enc(f) + "</li>";
    h += "</ul></div>\n";
  }
  h += "<p><a href=\"?\">返回</a></p>\n";
  out().Write(h);
}

// action is lower-cased, so "Delete" counts as "delete". Any other value, including none, shows
// the form filled with the values read.
void UploadCleanPage::ShowPage() {
  const auto& request = page::currentPage().request;
  if (!request || !page::currentPage().response) return;
  const bool posted = request->ServerVariables("REQUEST_METHOD") == "POST";
  const std::string action = text::LCase(posted ? request->Form("action") : request->QueryString("action"));
  Choice c = ReadChoice(*request);
  // "delete" is accepted here for any method; Confirm refuses everything but POST.
  if (action == "delete") {
    if (!c.problem.empty()) {
      WriteForm(c, c.problem);
      return;
    }
    Confirm(c);
    return;
  }
  if (action != "preview") {
    WriteForm(c, "");
    return;
  }
  if (!c.problem.empty()) {
    WriteForm(c, c.problem);
    return;
  }
  clsManager manager;
  CleanupPlan plan = PlanFor(manager, c);
  if (!plan.ok) {
    WriteForm(c, plan.error);
    return;
  }
  WritePreview(c, plan, "");
}

// The table is built once, on first use, and is shared by all instances. Scripts can set DBConnstr
// (as text) and SqlDataBase (as an integer) and call ShowPage.
const MemberTable<UploadCleanPage>& UploadCleanPage::members() {
  static const MemberTable<UploadCleanPage> table = [] {
    MemberTable<UploadCleanPage> t;
    t.let("DBConnstr", [](UploadCleanPage& s, const Variant& v) { s.DBConnstr = toTextOrEmpty(v); });
    t.let("SqlDataBase", [](UploadCleanPage& s, const Variant& v) { s.SqlDataBase = toInteger(v); });
    t.method("ShowPage", 0, 0, [](UploadCleanPage& s, Args&) {
      s.ShowPage();
      return Variant();
    });
    return t;
  }();
  return table;
}

void registerUploadCleanPage() {
  // Each object created under this ProgID is a new UploadCleanPage.
  registerProgID("Tolvamer.UploadCleanPage", [] { return std::make_shared<UploadCleanPage>(); });
}

}  // namespace tv::maint
