// SoftCollection: the download-server select of the setup wizard.
#include "collect/common/cached_row.h"
#include "collect/soft/soft_collection.h"
#include "platform/db/db.h"
#include "toolkit/vbprocess.h"

namespace tv::soft {

namespace {

// Value and label go in as given, so callers encode any label text. option("0", "x", true) gives
// <option value="0" selected>x</option>.
std::string option(const std::string& value, const std::string& label, bool selected) {
  return "<option value=\"" + value + "\"" + (selected ? " selected" : "") + ">" + label + "</option>";
}

}  // namespace

// The stored id is read with ChkNumeric. A 0 keeps the leading prompt selected; otherwise the
// server whose rootid equals it is selected. The closing 不使用 option, also valued 0, is never
// marked.
std::string SoftCollection::downServerSelect(const Variant& intdownid) {
  auto& tk = toolkit();
  const int32_t chosen = tk.ChkNumeric(intdownid);
  std::string out = "<select name=\"downid\" id=\"downid\">" + option("0", "↓请选择下载服务器↓", chosen == 0);
  // Only top-level (depth 0) servers of this channel are listed. When the query yields no
  // recordset, the select holds just its two fixed options.
  auto rs = tk.Execute("SELECT downid,DownloadName,depth,rootid FROM QX_DownServer WHERE depth=0 And ChannelID=" +
                       std::to_string(ChannelID));
  if (rs) {
    while (!rs->Eof()) {
      const int32_t root = collect::toLongOr0(rs->Field("rootid"));
      out += option(std::to_string(root), htmlEncode(collect::toTextOrNothing(rs->Field("DownloadName"))),
                    root == chosen && chosen != 0);
      rs->MoveNext();
    }
    rs->Close();
  }
  return out + option("0", "不使用下载服务器", false) + "</select>";
}

void SoftCollection::SelDownServer(const Variant& intdownid) { write(downServerSelect(intdownid)); }

// The first matching top-level server's DownloadPath, or "" when none matches or the query fails.
std::string SoftCollection::serverAddress(int32_t rootid) {
  std::string path;
  auto rs = toolkit().Execute("SELECT DownloadPath FROM QX_DownServer WHERE depth=0 And rootid=" + std::to_string(rootid) +
                              " And ChannelID=" + std::to_string(ChannelID));
  if (rs) {
    if (!rs->Eof()) path = collect::toTextOrNothing(rs->Field(0));
    rs->Close();
  }
  return path;
}

// One encoded name：path line per top-level server, each ending in the date-folder/file-name hint.
// Step 1 shows it under the server select.
std::string SoftCollection::downServerAddresses() {
  std::string out;
  auto rs = toolkit().Execute("SELECT DownloadName,DownloadPath FROM QX_DownServer WHERE depth=0 And ChannelID=" +
                              std::to_string(ChannelID));
  if (rs) {
    while (!rs->Eof()) {
      out += "<br>" + htmlEncode(collect::toTextOrNothing(rs->Field(0))) + "：" +
             htmlEncode(collect::toTextOrNothing(rs->Field(1))) + "<i>日期目录/文件名</i>";
      rs->MoveNext();
    }
    rs->Close();
  }
  return out;
}

}  // namespace tv::soft
