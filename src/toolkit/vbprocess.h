// VBProcess: the text, web, cache and file toolkit every collection class keeps, and that
// host pages create as Tolvamer.VBProcess. Each concern lives in its own source file:
//   cache.cpp      cache, site configuration, query helper
//   fetch.cpp      remote fetch and charset decoding
//   extract.cpp    marker-based extraction
//   url.cpp        URL resolution and rewriting
//   filters.cpp    content filters
//   files.cpp      image localisation, paths, file naming and file operations
//   values.cpp     value normalisation
//   category.cpp   category option list and XML helpers
// Members never throw to the caller unless their contract says they raise; on failure
// they return their stated failure value.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/automation/dispatch.h"
#include "platform/automation/variant.h"

namespace tv::db {
class Recordset;
}

namespace tv::toolkit {

inline constexpr std::string_view kVersion = "1.1.1282";

class VBProcess : public AutomationObject<VBProcess> {
 public:
  static constexpr std::string_view kClassName = "VBProcess";
  static const MemberTable<VBProcess>& members();

  VBProcess();   // takes Request, Response, Server, Application into the page context
  ~VBProcess();  // empties those four slots

  // ---- cache, configuration, query (cache.cpp) -------------------------------------
  Variant CacheName{"myquorin"};
  static constexpr int32_t kReloadMinutes = 28800;
  std::string localName;  // lower-cased name of the selected entry
  Variant localEntry;     // the entry read by Name or written by Value
  Variant CacheData;
  std::string SiteName, FSO_ScriptName, PreviewSetting;
  std::string Connectstr;
  int16_t SqlDataBase = 0;

  void CachesName(std::string_view name);
  void Name(const Variant& name);
  Variant Value() const;        // raises the "QuorinCacheServer" error when nothing is selected
  void SetValue(Variant value); // raises the same error
  bool ObjIsEmpty() const;
  void DelCahe(const Variant& name);
  void ReadConfig();
  void ReloadConfig();
  // Runs one statement on the site connection; a failing statement writes the error page
  // and ends the page (throws page::PageEnd).
  std::shared_ptr<db::Recordset> Execute(const std::string& sql);

  // ---- remote fetch (fetch.cpp) --------------------------------------------------------
  std::string GetRemoteData(const std::string& url, const std::string& cset = "GB2312");
  bool CheckHTTP(const std::string& url);

  // ---- extraction (extract.cpp) --------------------------------------------------------
  std::string FindMatch(const std::string& str, const std::string& start, const std::string& last, bool condition = false);
  std::string CutFixed(const std::string& strHTML, const std::string& start, const std::string& last, bool condition = false);
  std::string CutFixation(const std::string& str, const std::string& start, const std::string& last, int16_t condition = 0);
  std::string CheckMatch(const std::string& strContent, const std::string& start, const std::string& last);
  std::string ReplaceTrim(const std::string& strContent, bool blnRemark = false);
  std::string CheckHTML(const std::string& str);
  std::string CheckNullStr(const Variant& str);

  // ---- URLs (url.cpp) ------------------------------------------------------------------
  bool PictureExist = false;
  std::string AllowExt = "gif|jpg|jpge|png|bmp|swf|fla|psd";
  std::string FormatRemoteUrl(const std::string& currentUrl, const std::string& url);
  std::string FormatContentUrl(const std::string& str, const std::string& url);
  std::string FormatUrl(const std::string& str);
  std::string URLDecode(const std::string& str);

  // ---- content filters (filters.cpp) ----------------------------------------------------
  std::string Html2Ubb(const std::string& strContent, const std::string& sRemoveCode = "");
  std::string ReplaceClass(const std::string& sClassName, const std::string& sClassList);
  std::string FormatStr(const std::string& str);
  std::string ChkFormStr(const std::string& str);
  std::string JAPEncode(const Variant& str);
  std::string JAPUncode(const Variant& str);

  // ---- images, paths and files (files.cpp) ------------------------------------------------
  std::string PathFileName;
  int32_t maxSizeKB = 0;
  std::string RemoteToLocal(const std::string& sHTML, const std::string& strPath);
  bool SaveRemoteFile(const std::string& localFileName, const std::string& remoteFileUrl);
  std::string BuildDatePath(int16_t dirForm);
  std::string GetRndFileName(const std::string& sExt);
  std::string HtmlRndFileName();
  std::string GetFileExtName(const std::string& sName);  // raises SubscriptOutOfRange for ""
  std::string CheckMapPath(const std::string& strPath, bool lastBacklash = true);
  std::string CheckPath(const std::string& sPath);
  bool FolderExists(const std::string& sPath);
  bool CreatedPathEx(const std::string& sPath);
  bool vbCreatPathEx(const std::string& sPath);
  bool DeleteFiles(const std::string& sFilePath, bool blnForce = true);
  bool DeleteFolders(const std::string& sDirPath, bool blnForce = true);
  bool MoveFolders(const std::string& souDirPath, const std::string& newDirPath);
  bool MoveFiles(const std::string& souFilePath, const std::string& newFilePath);
  int32_t FindFileSize(const std::string& strFindFileName);

  // ---- values (values.cpp) ----------------------------------------------------------------
  Variant FormatDate(const Variant& dateAndTime, const Variant& para);
  Variant Formatime(const std::string& datime);
  Currency FormatSize(const std::string& strFileSize);
  static std::string FormatFileSize(double size);
  std::string ReadAlpha(const std::string& str);
  int32_t GetRndHits();
  int32_t GetRndStar();
  static bool ChkBoolean(const Variant& values);
  Currency CheckNumeric(const Variant& checkId);
  int32_t ChkNumeric(const Variant& checkId);
  bool CheckNull(const Variant& str);
  std::string CheckStr(const Variant& str);
  std::string CheckNostr(const Variant& str);

  // ---- categories and XML (category.cpp) --------------------------------------------------
  std::string LoadSelectClass(const Variant& channelId);
  Variant CreateXML2DOM();
  Variant CreateXMLDOM();
  // False for malformed XML (no file written); raises when the file cannot be written.
  bool CreateXMLDocument(const std::string& sXML, const std::string& filePath);
};

// Each concern file adds its members to the by-name table.
void addCacheMembers(MemberTable<VBProcess>& t);
void addFetchMembers(MemberTable<VBProcess>& t);
void addExtractMembers(MemberTable<VBProcess>& t);
void addUrlMembers(MemberTable<VBProcess>& t);
void addFilterMembers(MemberTable<VBProcess>& t);
void addFileMembers(MemberTable<VBProcess>& t);
void addValueMembers(MemberTable<VBProcess>& t);
void addCategoryMembers(MemberTable<VBProcess>& t);

// Registers Tolvamer.VBProcess.
void registerVBProcess();

}  // namespace tv::toolkit
