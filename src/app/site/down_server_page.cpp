// The download-server page: list, form, and the POSTed changes to QX_DownServer.
#include "app/site/down_server_page.h"

#include <vector>

#include "platform/automation/convert.h"
#include "platform/automation/registry.h"
#include "platform/db/db.h"
#include "platform/pagehost/origin.h"
#include "platform/text/strings.h"

namespace tv::app {

namespace {

std::string enc(std::string_view s) { return page::htmlEncode(s); }
// Like out() and in() elsewhere, these dereference the current page; ShowPage checks both are
// present before any member runs.
page::Response& out() { return *page::currentPage().response; }
const page::Request& in() { return *page::currentPage().request; }

// A non-negative 32-bit number written in digits only, or nullopt.
std::optional<int32_t> numberOf(std::string_view s) {
  // Like a positive check but 0 is accepted: "0" gives 0, leading zeros are allowed, signs and
  // spaces are refused, and "2147483648" exceeds INT32_MAX and is refused.
  if (s.empty() || s.size() > 10) return std::nullopt;
  int64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  if (v > INT32_MAX) return std::nullopt;
  return static_cast<int32_t>(v);
}

// One row of the table as the page reads it.
struct ServerRow {
  // depth 0 marks a root server and depth 1 a mirror; a mirror's rootid names its root, and a
  // root's rootid holds its own downid (see Save).
  int32_t downid = 0, depth = 0, rootid = 0, orders = 0;
  std::string name, path;
};

// The channel's servers, each root followed by its mirrors.
std::vector<ServerRow> channelServers(db::Connection& c, int32_t channel) {
  // channel is formatted as a number; sorting by depth puts roots first, and orders then downid
  // fix the order within roots and within mirrors.
  auto rs = c.Execute("SELECT downid,DownloadName,DownloadPath,depth,rootid,orders FROM QX_DownServer WHERE ChannelID=" +
                      std::to_string(channel) + " ORDER BY depth,orders,downid");
  std::vector<ServerRow> roots, mirrors;
  for (; !rs->Eof(); rs->MoveNext()) {
    ServerRow r{static_cast<int32_t>(toLong(rs->Field(0))), static_cast<int32_t>(toLong(rs->Field(3))),
                static_cast<int32_t>(toLong(rs->Field(4))), static_cast<int32_t>(toLong(rs->Field(5))),
                toTextOrEmpty(rs->Field(1)), toTextOrEmpty(rs->Field(2))};
    (r.depth == 0 ? roots : mirrors).push_back(std::move(r));
  }
  rs->Close();
  // Example: roots 3 and 7 with mirrors 9 (root 3) and 12 (root 5) give 3, 9, 7, 12, with 12 last
  // because root 5 is not among the roots.
  std::vector<ServerRow> ordered;
  for (const auto& root : roots) {
    ordered.push_back(root);
    for (const auto& m : mirrors)
      if (m.rootid == root.downid) ordered.push_back(m);
  }
  // Mirrors whose root is gone still show, so they can be deleted.
  for (const auto& m : mirrors) {
    bool placed = false;
    // A mirror counts as placed when any root of the channel matches its rootid; the rest are
    // appended in query order.
    for (const auto& root : roots) placed = placed || m.rootid == root.downid;
    if (!placed) ordered.push_back(m);
  }
  return ordered;
}

// Searches only the rows already read for one channel, so an id from another channel is not found.
std::optional<ServerRow> findServer(const std::vector<ServerRow>& rows, int32_t downid) {
  for (const auto& r : rows)
    if (r.downid == downid) return r;
  return std::nullopt;
}

// How many stored programs reach their files through the server.
int64_t serverUses(db::Connection& c, int32_t downid) {
  // COUNT(*) yields one row, so the first field is read without an Eof check.
  auto rs = c.Execute("SELECT COUNT(*) FROM QX_DownAddress WHERE downid=" + std::to_string(downid));
  const int64_t used = toLong(rs->Field(0));
  rs->Close();
  return used;
}

// The notices of a completed change, by the key the redirect carries.
std::string_view noticeOf(std::string_view done) {
  // The keys match the done= values of the redirects in Save and Delete; any other or absent key
  // gives an empty notice, which WriteList leaves out.
  if (done == "added") return "下载服务器已添加。";
  if (done == "saved") return "下载服务器已修改。";
  if (done == "deleted") return "下载服务器已删除。";
  return "";
}

}  // namespace

// Returns the first problem as a message, or an empty string when the form is acceptable; name and
// path are judged trimmed, as Save stores them.
std::string checkDownServerForm(const DownServerForm& form) {
  const std::string name = text::Trim(form.name), path = text::Trim(form.path);
  if (name.empty()) return "请填写下载服务器名称。";
  if (static_cast<size_t>(text::Len(name)) > kMaxServerName)
    return "下载服务器名称不能超过 " + std::to_string(kMaxServerName) + " 个字符。";
  // The test is bytewise: bytes below 0x20 and 0x7f are refused, bytes of 0x80 and above pass.
  for (unsigned char ch : name)
    if (ch < 0x20 || ch == 0x7f) return "下载服务器名称不能含有控制字符。";
  if (path.empty()) return "请填写下载服务器地址。";
  if (static_cast<size_t>(text::Len(path)) > kMaxServerPath)
    return "下载服务器地址不能超过 " + std::to_string(kMaxServerPath) + " 个字符。";
  const std::string lower = text::LCase(path);
  if (!(lower.starts_with("http://") || lower.starts_with("https://") || lower.starts_with("ftp://") ||
        (path[0] == '/' && path.size() > 1 && path[1] != '/')))
    return "下载服务器地址须以 http://、https://、ftp:// 或 / 开头。";
  // The path is already trimmed, so only inner spaces, quotes, angle brackets, backslashes and
  // control bytes are refused here.
  for (unsigned char ch : path)
    if (ch <= 0x20 || ch == 0x7f || ch == '"' || ch == '\'' || ch == '<' || ch == '>' || ch == '\\')
      return "下载服务器地址不能含有空格、引号、尖括号、反斜杠或控制字符。";
  // An empty orders value is allowed and stored as 0; otherwise the trimmed text must be a number
  // from 0 to 99999.
  if (!form.orders.empty()) {
    auto n = numberOf(text::Trim(form.orders));
    if (!n || *n > 99999) return "排序须是 0 到 99999 之间的整数。";
  }
  return "";
}

void DownServerPage::ShowPage() {
  if (!page::currentPage().request || !page::currentPage().response) return;
  // The action is compared trimmed and lowercased, so "SAVE" and " save " act as "save".
  const std::string action = text::LCase(text::Trim(in().Item("action")));
  const std::string channelText = text::Trim(in().Item("ChannelID"));
  // An absent ChannelID means channel 2; "0" parses but is refused, and a refusal links to channel
  // 2 because no valid channel is known.
  auto channel = channelText.empty() ? std::optional<int32_t>(2) : numberOf(channelText);
  if (!channel || *channel == 0) {
    Refuse(2, 400, "频道编号须是正整数。");
    return;
  }
  // Changes require a POST sent from this site: other methods get 405 and foreign requests 403,
  // both before the database is opened.
  if (action == "save" || action == "del") {
    if (in().ServerVariables("REQUEST_METHOD") != "POST") {
      Refuse(*channel, 405, "修改下载服务器须从本页的表单提交。没有修改任何数据。");
      return;
    }
    if (!page::sentFromThisSite(in())) {
      Refuse(*channel, 403, "此请求来自其他网站，已拒绝。没有修改任何数据。请从本站的管理页面操作。");
      return;
    }
    if (action == "save")
      Save(*channel);
    else
      Delete(*channel);
    return;
  }
  // Adding and editing share the form; a new server starts with order "0".
  if (action == "add" || action == "edit") {
    DownServerForm form;
    form.orders = "0";
    if (action == "edit") {
      // A missing or invalid downid gives nullopt and ends in the same 404 as a row not found in
      // this channel.
      auto id = numberOf(text::Trim(in().Item("downid")));
      auto conn = db::connect(DBConnstr);
      auto row = id ? findServer(channelServers(*conn, *channel), *id) : std::nullopt;
      conn->Close();
      if (!row) {
        Refuse(*channel, 404, "没有找到这个下载服务器，它可能已被删除。");
        return;
      }
      // A root is shown with rootid 0 so the select offers it as independent; a mirror's root is
      // preselected.
      form = {row->downid, row->depth == 0 ? 0 : row->rootid, row->name, row->path, std::to_string(row->orders)};
    } else if (auto root = numberOf(text::Trim(in().Item("rootid")))) {
      form.rootid = *root;
    }
    WriteForm(*channel, form, "");
    return;
  }
  // Any other action, none included, shows the list with the notice named by done.
  WriteList(*channel, noticeOf(in().Item("done")));
}

// The status is set before the body, and the link returns to this channel's list.
void DownServerPage::Refuse(int32_t channel, int status, std::string_view message) {
  out().SetStatus(status);
  std::string h = "<h1 class=\"tv-title\">下载服务器管理</h1>\n<div class=\"tv-error\">" + enc(message) + "</div>\n";
  h += "<p><a href=\"" + ScriptFileName + "?ChannelID=" + std::to_string(channel) + "\">返回下载服务器列表</a></p>\n";
  out().Write(h);
}

void DownServerPage::WriteList(int32_t channel, std::string_view notice) {
  auto conn = db::connect(DBConnstr);
  const auto rows = channelServers(*conn, channel);
  conn->Close();
  const std::string ch = std::to_string(channel);
  std::string h = "<h1 class=\"tv-title\">下载服务器管理（频道 " + ch + "）</h1>\n";
  if (!notice.empty()) h += "<p class=\"tv-note tv-done\">" + enc(notice) + "</p>\n";
  h += "<p><a href=\"" + ScriptFileName + "?action=add&amp;ChannelID=" + ch + "\">添加下载服务器</a></p>\n"
       "<table width=\"98%\" border=\"0\" align=\"center\" cellpadding=\"3\" cellspacing=\"1\" class=\"tableborder\" "
       "id=\"servers\">\n<tr><th>编号</th><th>名称</th><th>地址</th><th>排序</th><th>管理操作</th></tr>\n";
  if (rows.empty())
    h += "<tr><td align=center colspan=5 class=TableRow2>还没有下载服务器。</td></tr>\n";
  for (const auto& r : rows) {
    const std::string id = std::to_string(r.downid);
    // Mirrors are shown with a └ prefix and roots in bold; both name and path are encoded.
    h += "<tr data-downid=\"" + id + "\"><td class=\"tablerow1\" align=\"center\">" + id + "</td><td class=\"tablerow1\">" +
         (r.depth > 0 ? "└ " : "<b>") + enc(r.name) + (r.depth > 0 ? "" : "</b>") + "</td><td class=\"tablerow1\">" +
         enc(r.path) + "</td><td class=\"tablerow1\" align=\"center\">" + std::to_string(r.orders) +
         "</td><td class=\"tablerow1\" align=\"center\"><a href=\"" + ScriptFileName + "?action=edit&amp;ChannelID=" + ch +
         "&amp;downid=" + id + "\">修改</a>";
    // Only roots can receive mirrors, so the add-mirror link appears on root rows alone.
    if (r.depth == 0)
      h += " | <a href=\"" + ScriptFileName + "?action=add&amp;ChannelID=" + ch + "&amp;rootid=" + id + "\">添加镜像</a>";
    // Deletion is a per-row POST form with hidden action, channel and id, so it passes ShowPage's
    // method and origin checks; the confirmation text warns that a root takes its mirrors along.
    h += " <form method=\"post\" action=\"" + ScriptFileName + "\" style=\"display:inline\" "
         "onsubmit=\"return confirm('确定要删除" + std::string(r.depth == 0 ? "这个下载服务器及其镜像" : "这个镜像") +
         "吗？')\"><input type=\"hidden\" name=\"action\" value=\"del\"><input type=\"hidden\" name=\"ChannelID\" value=\"" +
         ch + "\"><input type=\"hidden\" name=\"downid\" value=\"" + id + "\"><input type=\"submit\" value=\"删除\"></form>"
         "</td></tr>\n";
  }
  h += "</table>\n<p class=\"tv-note\">下载服务器的地址加上软件的文件路径就是下载地址。采集项目选择的是下载服务器；"
       "镜像是同一服务器的其他地址。有软件使用的下载服务器不能删除。</p>\n";
  out().Write(h);
}

void DownServerPage::WriteForm(int32_t channel, const DownServerForm& form, std::string_view error) {
  auto conn = db::connect(DBConnstr);
  const auto rows = channelServers(*conn, channel);
  conn->Close();
  const std::string ch = std::to_string(channel);
  // downid 0 means a new server; the hidden downid field carries it back to Save.
  std::string h = std::string("<h1 class=\"tv-title\">") + (form.downid ? "修改下载服务器" : "添加下载服务器") +
                  "（频道 " + ch + "）</h1>\n";
  if (!error.empty()) h += "<div class=\"tv-error\">" + enc(error) + "</div>\n";
  h += "<form method=\"post\" action=\"" + ScriptFileName + "\" id=\"serverform\">\n"
       "<input type=\"hidden\" name=\"action\" value=\"save\">\n"
       "<input type=\"hidden\" name=\"ChannelID\" value=\"" + ch + "\">\n"
       "<input type=\"hidden\" name=\"downid\" value=\"" + std::to_string(form.downid) + "\">\n"
       "<table width=\"98%\" border=\"0\" align=\"center\" cellpadding=\"3\" cellspacing=\"1\" class=\"tableborder\">\n"
       "<tr><th colspan=\"2\">下载服务器</th></tr>\n"
       "<tr><td class=\"tablerow1\" align=\"right\" width=\"25%\">名称：</td><td class=\"tablerow1\">"
       "<input type=\"text\" name=\"DownloadName\" size=\"30\" maxlength=\"" + std::to_string(kMaxServerName) +
       "\" value=\"" + enc(form.name) + "\" required></td></tr>\n"
       "<tr><td class=\"tablerow1\" align=\"right\">地址：</td><td class=\"tablerow1\">"
       "<input type=\"text\" name=\"DownloadPath\" size=\"50\" maxlength=\"" + std::to_string(kMaxServerPath) +
       "\" value=\"" + enc(form.path) + "\" required> <span class=\"tv-note\">例如 http://dl.example.com/soft/ 或 /soft/UploadFile/（本站保存下载文件的目录）</span></td></tr>\n"
       "<tr><td class=\"tablerow1\" align=\"right\">所属：</td><td class=\"tablerow1\"><select name=\"rootid\">"
       "<option value=\"0\">作为独立的下载服务器</option>";
  // Only roots other than the edited server are offered, so no server can become its own mirror or
  // a mirror of a mirror.
  for (const auto& r : rows)
    if (r.depth == 0 && r.downid != form.downid)
      h += "<option value=\"" + std::to_string(r.downid) + "\"" + (r.downid == form.rootid ? " selected" : "") +
           ">作为“" + enc(r.name) + "”的镜像</option>";
  h += "</select></td></tr>\n"
       "<tr><td class=\"tablerow1\" align=\"right\">排序：</td><td class=\"tablerow1\">"
       "<input type=\"text\" name=\"orders\" size=\"5\" value=\"" + enc(form.orders) + "\"></td></tr>\n"
       "<tr><td class=\"tablerow2\" colspan=\"2\" align=\"center\"><input type=\"button\" value=\"返回列表\" "
       "onclick=\"location.href='" + ScriptFileName + "?ChannelID=" + ch + "'\"> <input type=\"submit\" value=\"保存\"></td></tr>\n"
       "</table>\n</form>\n";
  out().Write(h);
}

void DownServerPage::Save(int32_t channel) {
  DownServerForm form;
  // Values come from the POST body, not the query string.
  const std::string idText = text::Trim(in().Form("downid")), rootText = text::Trim(in().Form("rootid"));
  // An empty id means a new server and an empty root means independent; invalid text gives
  // nullopt, refused at 878, while value_or(0) keeps the redrawn form numeric.
  auto id = idText.empty() ? std::optional<int32_t>(0) : numberOf(idText);
  auto root = rootText.empty() ? std::optional<int32_t>(0) : numberOf(rootText);
  form.downid = id.value_or(0);
  form.rootid = root.value_or(0);
  form.name = in().Form("DownloadName");
  form.path = in().Form("DownloadPath");
  form.orders = text::Trim(in().Form("orders"));

  auto conn = db::connect(DBConnstr);
  const auto rows = channelServers(*conn, channel);
  // fail closes the connection, sets the status and redraws the form with what was entered and the
  // message, so the input is not lost.
  auto fail = [&](int status, const std::string& message) {
    conn->Close();
    out().SetStatus(status);
    WriteForm(channel, form, message);
  };
  if (!id || !root) return fail(400, "请求的编号无效。没有保存任何数据。");
  std::optional<ServerRow> existing;
  // An edited server must exist in this channel; otherwise a 404 page replaces the form.
  if (form.downid) {
    existing = findServer(rows, form.downid);
    if (!existing) {
      conn->Close();
      return Refuse(channel, 404, "没有找到这个下载服务器，它可能已被删除。没有保存任何数据。");
    }
  }
  if (std::string problem = checkDownServerForm(form); !problem.empty()) return fail(400, problem);
  // A mirror's parent must be a root of this channel and not the server itself.
  if (form.rootid) {
    auto parent = findServer(rows, form.rootid);
    if (!parent || parent->depth != 0 || form.rootid == form.downid)
      return fail(400, "所属的下载服务器不存在，或者不是本频道的下载服务器。");
    bool hasMirrors = false;
    // hasMirrors looks for mirrors pointing at this server; with a new server (downid 0) existing
    // is empty, so the next two checks do not apply.
    for (const auto& r : rows) hasMirrors = hasMirrors || (r.depth > 0 && r.rootid == form.downid);
    // A root that still has mirrors cannot become a mirror, since that would leave mirrors under a
    // mirror.
    if (existing && existing->depth == 0 && hasMirrors)
      return fail(400, "这个下载服务器还有镜像，不能改为其他服务器的镜像。");
    // A root in use by stored software cannot become a mirror; uses are checked only when a root
    // turns into a mirror.
    if (existing && existing->depth == 0 && serverUses(*conn, form.downid) > 0)
      return fail(400, "这个下载服务器还有软件在使用，不能改为其他服务器的镜像。");
  }

  const std::string name = text::Trim(form.name), path = text::Trim(form.path);
  // checkDownServerForm has already accepted orders, so numberOf yields a value here.
  const int32_t orders = form.orders.empty() ? 0 : *numberOf(form.orders);
  // Only two levels exist: depth 1 for every mirror, 0 for every root.
  const int32_t depth = form.rootid ? 1 : 0;
  try {
    conn->BeginTrans();
    if (existing) {
      // An edited root keeps its own downid as rootid; the ChannelID condition keeps the update
      // within the channel.
      conn->ExecuteParams("UPDATE QX_DownServer SET DownloadName=?,DownloadPath=?,depth=?,rootid=?,orders=? "
                          "WHERE downid=? AND ChannelID=?",
                          {Variant(name), Variant(path), Variant(depth), Variant(form.rootid ? form.rootid : form.downid),
                           Variant(orders), Variant(form.downid), Variant(channel)});
    } else {
      conn->ExecuteParams("INSERT INTO QX_DownServer (ChannelID,DownloadName,DownloadPath,depth,rootid,orders) "
                          "VALUES (?,?,?,?,?,?)",
                          {Variant(channel), Variant(name), Variant(path), Variant(depth), Variant(form.rootid),
                           Variant(orders)});
      // A new root is inserted with rootid 0, then given its own id, read as MAX(downid) inside
      // the same transaction.
      if (!form.rootid) {
        // A server is its own root: the items store its rootid.
        auto rs = conn->Execute("SELECT MAX(downid) FROM QX_DownServer");
        const auto newId = static_cast<int32_t>(toLong(rs->Field(0)));
        rs->Close();
        conn->ExecuteParams("UPDATE QX_DownServer SET rootid=? WHERE downid=?", {Variant(newId), Variant(newId)});
      }
    }
    // Any failure rolls back; an error from the rollback itself is swallowed so the original
    // message reaches the form with status 500.
    conn->CommitTrans();
  } catch (const std::exception& e) {
    try {
      conn->RollbackTrans();
    } catch (const std::exception&) {
    }
    return fail(500, std::string("数据库没有保存这个下载服务器：") + e.what());
  }
  conn->Close();
  // After success the browser is redirected to the list, whose done key picks "saved" for an edit
  // and "added" for a new server.
  out().Redirect(ScriptFileName + "?ChannelID=" + std::to_string(channel) + "&done=" + (existing ? "saved" : "added"));
}

void DownServerPage::Delete(int32_t channel) {
  // The id comes from the POST body; an invalid one, or one not in this channel, gives 404.
  auto id = numberOf(text::Trim(in().Form("downid")));
  auto conn = db::connect(DBConnstr);
  const auto rows = channelServers(*conn, channel);
  auto row = id ? findServer(rows, *id) : std::nullopt;
  if (!row) {
    conn->Close();
    return Refuse(channel, 404, "没有找到这个下载服务器，它可能已被删除。");
  }
  // Only roots are checked for use; a mirror is deleted without a use count.
  if (row->depth == 0) {
    // Stored software reaches its files through the server's address: keep a server in use.
    if (const int64_t used = serverUses(*conn, row->downid); used > 0) {
      conn->Close();
      return Refuse(channel, 409, "下载服务器“" + row->name + "”还有 " + std::to_string(used) +
                                      " 个软件在使用，不能删除。没有删除任何数据。");
    }
  }
  try {
    conn->BeginTrans();
    // Deleting a root also deletes its mirrors in this channel in one statement; deleting a mirror
    // removes only that row.
    if (row->depth == 0)
      conn->ExecuteParams("DELETE FROM QX_DownServer WHERE ChannelID=? AND (downid=? OR (depth>0 AND rootid=?))",
                          {Variant(channel), Variant(row->downid), Variant(row->downid)});
    else
      conn->ExecuteParams("DELETE FROM QX_DownServer WHERE ChannelID=? AND downid=?",
                          {Variant(channel), Variant(row->downid)});
    conn->CommitTrans();
  } catch (const std::exception& e) {
    try {
      conn->RollbackTrans();
    } catch (const std::exception&) {
    }
    // A failed delete is rolled back and answered with a 500 page carrying the database message.
    conn->Close();
    return Refuse(channel, 500, std::string("数据库没有删除这个下载服务器：") + e.what());
  }
  conn->Close();
  // After success the list shows the "deleted" notice.
  out().Redirect(ScriptFileName + "?ChannelID=" + std::to_string(channel) + "&done=deleted");
}

const MemberTable<DownServerPage>& DownServerPage::members() {
  static const MemberTable<DownServerPage> table = [] {
    MemberTable<DownServerPage> t;
    // The host sets DBConnstr, which each request uses to open the database, and ScriptFileName,
    // the target of every link and form.
    t.let("DBConnstr", [](DownServerPage& s, const Variant& v) { s.DBConnstr = toTextOrEmpty(v); });
    t.let("ScriptFileName", [](DownServerPage& s, const Variant& v) { s.ScriptFileName = toTextOrEmpty(v); });
    t.method("ShowPage", 0, 0, [](DownServerPage& s, Args&) {
      s.ShowPage();
      return Variant();
    });
    return t;
  }();
  return table;
}

void registerDownServerPage() {
  // Each creation through the ProgID yields a new page object with the default script name.
  registerProgID("Tolvamer.DownServerPage", [] { return std::make_shared<DownServerPage>(); });
}

}  // namespace tv::app
