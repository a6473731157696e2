// The reference queries by content module and the reference text they give.
#include "maint/upload_refs.h"

#include "platform/automation/convert.h"
#include "platform/text/strings.h"

namespace tv::maint {

// Any letter case of "uploadfile" counts; every other value chooses the picture columns.
bool IsUploadFileDir(std::string_view uploadDir) { return text::LCase(uploadDir) == "uploadfile"; }

// channel reaches the SQL only as std::to_string of an integer, so only digits and a possible sign
// are inserted. The advertisement query ignores channel, and modules 1 and 3 ignore uploadFile.
std::vector<std::string> ReferenceQueries(int16_t moduleId, bool uploadFile, int32_t channel) {
  const std::string id = std::to_string(channel);
  switch (moduleId) {
    case 1:
      return {"SELECT UploadImage FROM [QX_Article] WHERE ChannelID=" + id};
    case 2:
      if (uploadFile)
        return {"SELECT DownAddress FROM [QX_SoftList] WHERE ChannelID=" + id,
                "SELECT DownFileName FROM QX_DownAddress WHERE ChannelID=" + id};
      return {"SELECT SoftImage FROM [QX_SoftList] WHERE SoftImage<>'' And ChannelID=" + id};
    case 3:
      return {"SELECT ProductImage FROM [QX_ShopList] WHERE ProductImage<>'' And ChannelID=" + id};
    case 5:
      if (uploadFile) return {"SELECT showurl FROM [QX_FlashList] WHERE showurl<>'' And ChannelID=" + id};
      return {"SELECT miniature FROM [QX_FlashList] WHERE miniature<>'' And ChannelID=" + id};
    default:
      return {"SELECT Picurl FROM [QX_Adlist] WHERE Picurl<>''"};
  }
}

// Each row's first column is appended with a "|" after it, in query order, so one value never runs
// into the next.
ReferenceText ReadReferenceText(db::Connection& site, int16_t moduleId, bool uploadFile, int32_t channel) {
  ReferenceText out;
  const auto queries = ReferenceQueries(moduleId, uploadFile, channel);
  for (size_t q = 0; q < queries.size(); ++q) {
    try {
      auto rs = site.Execute(queries[q]);
      // before marks where this query's text starts, to tell whether the query added any rows.
      const size_t before = out.text.size();
      for (; !rs->Eof(); rs->MoveNext()) {
        out.text += toTextOrEmpty(rs->Field(0));
        out.text += '|';
      }
      rs->Close();
      // Only the module's own query stands for "no uploaded files"; the software files'
      // second list is added to it as it is.
      if (q == 0 && out.text.size() == before) out.text += kNoUploadedFiles;
    } catch (const std::exception& e) {
      out.failedSql = queries[q];
      out.error = e.what();
      // Text read before the failure is dropped, and ok stays false, so the caller cannot treat a
      // partial list as the references.
      out.text.clear();
      return out;
    }
  }
  out.ok = true;
  return out;
}

}  // namespace tv::maint
