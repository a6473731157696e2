// Category resolution and counters on QX_Classify / QX_Special.
#include "collect/common/category.h"

#include "collect/common/cached_row.h"
#include "platform/db/db.h"
#include "platform/text/strings.h"
#include "toolkit/vbprocess.h"

namespace tv::collect {
namespace {

// Names go into the statement between quotes; without apostrophes they cannot leave them.
std::string cleanName(const std::string& name) { return text::Replace(text::Trim(name), "'", ""); }

// Runs a query and hands its first row to fn; a failing query counts as "no row".
template <class F>
bool firstRow(toolkit::VBProcess& tk, const std::string& sql, F fn) {
  // fn runs only on an open, non-empty result. Any exception counts as "no row", so on a database
  // error callers fall back to their default (0 or the fixed name).
  try {
    auto rs = tk.Execute(sql);
    if (!rs || !rs->IsOpen() || rs->Eof()) return false;
    fn(*rs);
    rs->Close();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// Only the first path segment is kept: "news/sports" gives "news/", and an empty folder gives "/".
std::string firstSegmentFolder(const std::string& htmlFileDir) {
  auto parts = text::Split(htmlFileDir, "/");
  return (parts.empty() ? std::string() : parts[0]) + "/";
}

}  // namespace

int32_t GetClassID(toolkit::VBProcess& tk, int32_t chanid, std::string superior, std::string inferior,
                   std::string* classFolder) {
  superior = cleanName(superior);
  inferior = cleanName(inferior);
  // The channel number goes through the toolkit's numeric check, and 0 ends the lookup before any
  // query.
  int32_t c = tk.ChkNumeric(Variant(std::to_string(chanid)));
  if (c == 0) return 0;
  const std::string ch = std::to_string(c);
  // With a parent name, the parent is found first. A parent without children is itself the leaf
  // and is returned whatever the child name is. Otherwise the child must be a leaf under that
  // parent, and a missing child name gives 0.
  if (!superior.empty()) {
    int32_t parentId = 0, child = 0;
    std::string sql = classFolder ? "SELECT ClassID,ClassName,child,ClassDir FROM [QX_Classify] WHERE ChannelID="
                                  : "SELECT ClassID,ClassName,child FROM [QX_Classify] WHERE ChannelID=";
    bool found = firstRow(tk, sql + ch + " And TurnLink=0 And ClassName='" + superior + "'",
                          [&](db::Recordset& rs) {
                            parentId = toLongOr0(rs.Field("ClassID"));
                            child = toLongOr0(rs.Field("child"));
                            if (classFolder) *classFolder = toTextOrNothing(rs.Field("ClassDir")) + "/";
                          });
    if (!found) return 0;
    if (child == 0) return parentId;
    if (inferior.empty()) return 0;
    int32_t id = 0;
    firstRow(tk,
             "SELECT ClassID,ClassName,child FROM [QX_Classify] WHERE ChannelID=" + ch + " And parentid=" +
                 std::to_string(parentId) + " And child=0 And TurnLink=0 And ClassName='" + inferior + "'",
             [&](db::Recordset& rs) { id = toLongOr0(rs.Field("ClassID")); });
    return id;
  }
  // Without a parent name, the child name is looked up among the channel's leaf, non-link classes
  // and the first row returned is taken. Only this path sets the folder from HtmlFileDir.
  if (!inferior.empty()) {
    int32_t id = 0;
    firstRow(tk,
             "SELECT ClassID,ClassName,child,HtmlFileDir FROM [QX_Classify] WHERE ChannelID=" + ch +
                 " And child=0 And TurnLink=0 And ClassName='" + inferior + "'",
             [&](db::Recordset& rs) {
               id = toLongOr0(rs.Field("ClassID"));
               if (classFolder) *classFolder = firstSegmentFolder(toTextOrNothing(rs.Field("HtmlFileDir")));
             });
    return id;
  }
  return 0;
}

namespace {

std::string counterQuery(int32_t channelId, int32_t sortid) {
  return "SELECT ClassID,Parentstr FROM [QX_Classify] WHERE ChannelID = " + std::to_string(channelId) +
         " And ClassID=" + std::to_string(sortid);
}

// The class and its ancestors as a list of numbers; Parentstr comes from the site's own
// tree, but only numbers may reach the statement.
std::string counterList(db::Recordset& rs) {
  // The class's own number is appended to its ancestor list, and only all-digit pieces are kept
  // after trimming: Parentstr "0,3, 7" with ClassID 12 gives "0,3,7,12", and a piece such as "3a"
  // is dropped.
  std::string list = toTextOrNothing(rs.Field("Parentstr")) + "," + std::to_string(toLongOr0(rs.Field("ClassID")));
  std::string numbers;
  for (const auto& piece : text::Split(list, ",")) {
    std::string p = text::Trim(piece);
    if (p.empty() || p.find_first_not_of("0123456789") != std::string::npos) continue;
    if (!numbers.empty()) numbers += ",";
    numbers += p;
  }
  return numbers;
}

std::string counterUpdate(int32_t channelId, const std::string& numbers) {
  return "UPDATE [QX_Classify] SET ShowCount=ShowCount+1,isUpdate=1 WHERE ChannelID = " +
         std::to_string(channelId) + " And ClassID in (" + numbers + ")";
}

}  // namespace

void ClassUpdateCount(toolkit::VBProcess& tk, int32_t channelId, int32_t sortid) {
  std::string numbers;
  // Nothing is updated when the class is not found or the lookup fails, because firstRow reports
  // both as no row.
  if (!firstRow(tk, counterQuery(channelId, sortid), [&](db::Recordset& rs) { numbers = counterList(rs); })) return;
  tk.Execute(counterUpdate(channelId, numbers));
}

void ClassUpdateCountOn(db::Connection& conn, int32_t channelId, int32_t sortid) {
  // There is no catch here, so a database error from either statement reaches the caller, which
  // keeps the read and the update in its transaction.
  auto rs = conn.Execute(counterQuery(channelId, sortid));
  if (!rs || !rs->IsOpen() || rs->Eof()) return;
  std::string numbers = counterList(*rs);
  rs->Close();
  conn.Execute(counterUpdate(channelId, numbers));
}

bool IsLeafClass(toolkit::VBProcess& tk, int32_t channelId, int32_t classId, std::string* classFolder) {
  // Class 0 is not a leaf, so it is answered without a query.
  if (classId == 0) return false;
  const std::string where = " FROM [QX_Classify] WHERE ChannelID=" + std::to_string(channelId) +
                            " And ClassID=" + std::to_string(classId) + " And child=0 And TurnLink=0";
  // Without a folder to fill, only whether a matching row exists matters, so the callback does
  // nothing.
  if (!classFolder) return firstRow(tk, "SELECT ClassID" + where, [](db::Recordset&) {});
  return firstRow(tk, "SELECT ClassID,rootid,depth,HtmlFileDir" + where, [&](db::Recordset& rs) {
    *classFolder = firstSegmentFolder(toTextOrNothing(rs.Field("HtmlFileDir")));
  });
}

// The fallback name is returned when the class is not found or the query fails.
std::string GetClassName(toolkit::VBProcess& tk, int32_t classId, bool lowerCaseSql) {
  std::string name = "没有分类";
  firstRow(tk,
           (lowerCaseSql ? "select ClassName from QX_Classify where ClassID=" : "SELECT ClassName FROM QX_Classify WHERE ClassID=") +
               std::to_string(classId),
           [&](db::Recordset& rs) { name = toTextOrNothing(rs.Field(0)); });
  return name;
}

std::string GetSpecialName(toolkit::VBProcess& tk, int32_t specialId, bool lowerCaseSql) {
  std::string name = "没有指定专题";
  firstRow(tk,
           (lowerCaseSql ? "select SpecialName from QX_Special where SpecialID="
                         : "SELECT SpecialName FROM QX_Special WHERE SpecialID=") +
               std::to_string(specialId),
           [&](db::Recordset& rs) { name = toTextOrNothing(rs.Field(0)); });
  return name;
}

std::string classSelectOptions(std::string_view options, int32_t selected) {
  constexpr std::string_view kMarker = " {ClassID=";
  std::string out;
  size_t pos = 0;
  // The list is walked one CRLF-terminated line at a time, and each line keeps its line break. A
  // line without the marker, or without its closing brace, is copied unchanged.
  while (pos < options.size()) {
    size_t end = options.find("\r\n", pos);
    end = end == std::string_view::npos ? options.size() : end + 2;
    std::string_view line = options.substr(pos, end - pos);
    pos = end;
    const size_t at = line.find(kMarker);
    const size_t close = at == std::string_view::npos ? at : line.find('}', at);
    if (close == std::string_view::npos) {
      out += line;
      continue;
    }
    const std::string_view opening = line.substr(0, at);
    // No value (a heading) or the value 0 (a link): the item would be refused.
    const bool unusable = opening == "<option" || opening == "<option value=\"0\"";
    // The marker is cut out and the number inside is compared as text: `<option value="5"
    // {ClassID=5}>A</option>` with selected 5 becomes `<option value="5" selected>A</option>`.
    const std::string_view id = line.substr(at + kMarker.size(), close - at - kMarker.size());
    out += opening;
    if (selected > 0 && id == std::to_string(selected)) out += " selected";
    // Unusable options are disabled for a new item (-1) and for an item with a class, but never
    // when selected is 0.
    if (unusable && selected != 0) out += " disabled";
    out += line.substr(close + 1);
  }
  return out;
}

}  // namespace tv::collect
