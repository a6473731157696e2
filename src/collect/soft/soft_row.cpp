// The QX_SoftList row of a captured software page, column by column in table order.
#include "collect/soft/soft_collection.h"
#include "collect/soft/soft_row.h"
#include "platform/automation/convert.h"
#include "platform/db/db.h"
#include "platform/text/strings.h"
#include "toolkit/vbprocess.h"

namespace tv::soft {

using text::Left;
using text::Trim;

namespace {

// The row's download field, cleaned as every stored text is, except that the addresses after
// "|||" keep their percent signs: an address as it went out, or a stored file's name, needs
// them for its link to lead to the same file.
std::string downAddressField(toolkit::VBProcess& tk, const std::string& field) {
  const size_t split = field.find("|||");
  if (split == std::string::npos) return tk.CheckNostr(Variant(field));
  const std::string addresses =
      text::Replace(tk.CheckNostr(Variant(field.substr(split + 3))), "\xEF\xBC\x85", "%");  // U+FF05 back to "%"
  return tk.CheckNostr(Variant(field.substr(0, split))) + "|||" + addresses;
}

}  // namespace

void SoftCollection::writeSoftRow(db::Recordset& rs, const CapturedSoftware& c) {
  auto& tk = toolkit();
  const Software& p = c.page;
  const int32_t zero = 0;
  rs.SetField("ChannelID", Variant(ChannelID));
  rs.SetField("SpecialID", Variant(SpecialID));
  rs.SetField("ClassID", Variant(c.classId));
  rs.SetField("SoftName", Variant(Left(p.name, 220)));
  rs.SetField("SoftVer", Variant(p.version));
  rs.SetField("ColorMode", Variant(zero));
  rs.SetField("FontMode", Variant(zero));
  rs.SetField("content", Variant(p.intro));
  rs.SetField("Related", Variant(std::string()));
  rs.SetField("Languages", Variant(Left(p.language, 50)));
  rs.SetField("SoftType", Variant(Left(p.type, 50)));
  rs.SetField("RunSystem", Variant(Left(p.runSystem, 50)));
  rs.SetField("impower", Variant(Left(p.licence, 30)));
  rs.SetField("SoftSize", Variant(SoftSize));
  rs.SetField("star", Variant(int32_t{star}));
  rs.SetField("Homepage", Variant(p.homepage));
  rs.SetField("Contact", Variant(p.contact));
  rs.SetField("Author", Variant(std::string()));
  rs.SetField("Regsite", Variant(std::string()));
  rs.SetField("showreg", Variant(zero));
  rs.SetField("username", Variant(Trim(AdminName)));
  rs.SetField("PointNum", Variant(zero));
  rs.SetField("SoftPrice", Variant(zero));
  rs.SetField("SoftTime", p.updateTime.isEmpty() ? Variant(now()) : Variant(toDate(p.updateTime)));
  rs.SetField("isTop", Variant(zero));
  rs.SetField("AllHits", Variant(c.hits));
  rs.SetField("DayHits", Variant(zero));
  rs.SetField("WeekHits", Variant(zero));
  rs.SetField("MonthHits", Variant(zero));
  rs.SetField("HitsTime", Variant(now()));
  rs.SetField("HtmlFileDate", Variant(Trim(tk.HtmlRndFileName())));
  rs.SetField("SoftImage", Variant(c.thumbnail));
  rs.SetField("Decode", Variant(std::string()));
  rs.SetField("isBest", Variant(zero));
  rs.SetField("UserGroup", Variant(zero));
  rs.SetField("ErrCode", Variant(zero));
  rs.SetField("DownAddress", Variant(downAddressField(tk, c.addressField)));
  rs.SetField("isUpdate", Variant(int32_t{1}));
  rs.SetField("isAccept", Variant(int32_t{1}));
  rs.SetField("ForbidEssay", Variant(zero));
  rs.SetField("AlphaIndex", Variant(tk.ReadAlpha(p.name)));
}

}  // namespace tv::soft
