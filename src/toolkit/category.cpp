// VBProcess: the channel's category option list (kept in the cache) and the XML helpers.
#include <optional>

#include "platform/automation/convert.h"
#include "platform/db/db.h"
#include "toolkit/vbprocess.h"
#include "toolkit/xmldom.h"

namespace tv::toolkit {

namespace {

// A column's number, nullopt for Null or a text that is not one; a Null compared with a
// number is neither equal nor unequal, so callers treat nullopt as "condition not met".
std::optional<double> numberOf(const Variant& v) {
  if (v.isNull()) return std::nullopt;
  try {
    return toDouble(v);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::string optionLine(const db::Recordset& rs) {
  std::string id = toTextOrEmpty(rs.Field(0));
  auto depth = numberOf(rs.Field(2)), turnLink = numberOf(rs.Field(3)), child = numberOf(rs.Field(4));
  std::string line;
  if (turnLink && *turnLink != 0)
    line = "<option value=\"0\"";  // a link category cannot be chosen
  else if (child && *child != 0 && depth && *depth == 0)
    line = "<option";  // a top category with children is a heading, not a choice
  else
    line = "<option value=\"" + id + "\"";
  line += " {ClassID=" + id + "}>";
  if (depth && *depth >= 1) {
    for (long i = 1; i < static_cast<long>(*depth); ++i) line += "\u3000";
    line += "\u3000\u251C ";
  }
  line += toTextOrEmpty(rs.Field(1)) + "</option>\r\n";
  return line;
}

}  // namespace

std::string VBProcess::LoadSelectClass(const Variant& channelId) {
  // The channel goes into SQL, so only a number may pass.
  std::string channel = std::to_string(ChkNumeric(channelId));
  Name(Variant("SelectClass" + channel));
  if (!ObjIsEmpty()) return toTextOrEmpty(Value());
  auto rs = Execute("select ClassID,ClassName,depth,TurnLink,child from QX_Classify where ChannelID = " + channel +
                    " order by rootid,orders");
  std::string list;
  if (!rs || !rs->IsOpen() || rs->Eof()) {
    list = "<option>没有添加分类</option>";
  } else {
    for (; !rs->Eof(); rs->MoveNext()) list += optionLine(*rs);
  }
  if (rs) rs->Close();
  SetValue(Variant(list));
  return list;
}

Variant VBProcess::CreateXML2DOM() { return Variant(std::shared_ptr<Dispatch>(std::make_shared<XmlDocument>())); }

Variant VBProcess::CreateXMLDOM() { return Variant(std::shared_ptr<Dispatch>(std::make_shared<XmlDocument>())); }

bool VBProcess::CreateXMLDocument(const std::string& sXML, const std::string& filePath) {
  XmlDocument doc;
  if (!doc.loadXML(sXML)) return false;
  // A file that cannot be written is the caller's to see, as the host's DOM reported it.
  if (!doc.save(filePath)) throw AutomationError(75, "msxml", "Path/File access error");
  return true;
}

void addCategoryMembers(MemberTable<VBProcess>& t) {
  using V = VBProcess;
  t.method("LoadSelectClass", 1, 1, [](V& s, Args& a) { return Variant(s.LoadSelectClass(a[0])); });
  t.method("CreateXML2DOM", 0, 0, [](V& s, Args&) { return s.CreateXML2DOM(); });
  t.method("CreateXMLDOM", 0, 0, [](V& s, Args&) { return s.CreateXMLDOM(); });
  t.method("CreateXMLDocument", 2, 2, [](V& s, Args& a) {
    return Variant(s.CreateXMLDocument(toText(a[0]), toText(a[1])));
  });
}

}  // namespace tv::toolkit
