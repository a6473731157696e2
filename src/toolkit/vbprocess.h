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
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/automation/dispatch.h"
#include "platform/automation/variant.h"
#include "platform/automation/version.h"

namespace tv::db {
class Recordset;
}

namespace tv::toolkit {

using tv::kVersion;

// A remote file a copy did not keep, and why ("文件太小（80 字节）").
struct RefusedFile {
  std::string address;
  std::string reason;
};

class VBProcess : public AutomationObject<VBProcess> {
 public:
  static constexpr std::string_view kClassName = "VBProcess";
  static const MemberTable<VBProcess>& members();

  VBProcess();   // takes Request, Response, Server, Application into the page context
  ~VBProcess();  // empties those four slots

  // ---- cache, configuration, query (cache.cpp) -------------------------------------
  Variant CacheName{"myquorin"};  // prefix of every Application key: CacheName + "_" + entry
  static constexpr int32_t kReloadMinutes = 28800;  // an entry older than this counts as expired
  std::string localName;  // lower-cased name of the selected entry
  Variant localEntry;     // the entry read by Name or written by Value
  Variant CacheData;      // the site configuration row loaded by ReadConfig
  std::string SiteName, FSO_ScriptName, PreviewSetting;  // read from that row by ReadConfig
  std::string Connectstr;  // the site connection string Execute opens when needed
  int16_t SqlDataBase = 0; // dialect flag of the site database

  // Sets CacheName.
  void CachesName(std::string_view name);
  // Selects the entry `name` (letter case ignored) and reads it from the Application store.
  void Name(const Variant& name);
  // The selected entry's value; Empty when it holds none. Raises the "QuorinCacheServer"
  // error when nothing is selected.
  Variant Value() const;
  // Stores value, stamped with the present time, as the selected entry; raises the same error.
  void SetValue(Variant value);
  // True when the selected entry is missing, malformed or older than kReloadMinutes.
  bool ObjIsEmpty() const;
  // Removes the entry `name` from the Application store.
  void DelCahe(const Variant& name);
  // Loads the site configuration row through the cache into CacheData and the fields above,
  // reading it afresh on a new day; failures leave the previous values.
  void ReadConfig();
  // Reads the configuration row from the site database into the selected entry.
  void ReloadConfig();
  // Runs one statement on the site connection; a failing statement writes the error page
  // and ends the page (throws page::PageEnd).
  std::shared_ptr<db::Recordset> Execute(const std::string& sql);

  // ---- remote fetch (fetch.cpp) --------------------------------------------------------
  // The page at url decoded from cset (or the charset the server declares); "" on any failure.
  // timeoutMs above 0 gives up sooner than the transfer limits (a quick check, not a run).
  std::string GetRemoteData(const std::string& url, const std::string& cset = "GB2312", long timeoutMs = 0);
  // True when url answers a request with a success status.
  bool CheckHTTP(const std::string& url);

  // ---- extraction (extract.cpp) --------------------------------------------------------
  // Every text between the marker pair (duplicates dropped, letter case ignored), joined by
  // "|||"; with condition the markers are kept. "" when none.
  std::string FindMatch(const std::string& str, const std::string& start, const std::string& last, bool condition = false);
  // The first text between the marker pair on one line (exact case); with condition the
  // markers are kept. "" when none.
  std::string CutFixed(const std::string& strHTML, const std::string& start, const std::string& last, bool condition = false);
  // A piece of str cut at the first or last start/last text, chosen by condition (0-9).
  std::string CutFixation(const std::string& str, const std::string& start, const std::string& last, int16_t condition = 0);
  // strContent with every region between the markers (any letter case) removed.
  std::string CheckMatch(const std::string& strContent, const std::string& start, const std::string& last);
  // strContent on one line (blnRemark: also without its <!-- --> comments): a break between
  // two words becomes a space, breaks in preformatted text become references, the rest go.
  std::string ReplaceTrim(const std::string& strContent, bool blnRemark = false);
  // str without its tags.
  std::string CheckHTML(const std::string& str);
  // str without CR LF, tabs and quotes, trimmed; "" for Null, blank text and a bare "http://".
  std::string CheckNullStr(const Variant& str);

  // ---- URLs (url.cpp) ------------------------------------------------------------------
  bool PictureExist = false;  // set by FormatContentUrl when it finds a link; never reset by it
  // Extensions FormatContentUrl and RemoteToLocal take. "jpge" was meant as "jpeg"; both
  // stay, so lists stored with the misspelling still work.
  std::string AllowExt = "gif|jpg|jpge|jpeg|png|bmp|swf|fla|psd";
  // url made absolute against the page currentUrl; "" for unusable input.
  std::string FormatRemoteUrl(const std::string& currentUrl, const std::string& url);
  // str with the relative addresses of AllowExt files made absolute against the page url.
  std::string FormatContentUrl(const std::string& str, const std::string& url);
  // str as an http address ("http://" added when it has no scheme); "" for unusable input.
  std::string FormatUrl(const std::string& str);
  // str with %XX escapes (GB2312 pairs included) and "+" decoded; the input on failure.
  std::string URLDecode(const std::string& str);

  // ---- content filters (filters.cpp) ----------------------------------------------------
  // strContent with the markup the filter flag string asks for removed (scripts and frames
  // always), and server-side script markers made harmless.
  std::string Html2Ubb(const std::string& strContent, const std::string& sRemoveCode = "");
  // sClassName with each "find|replace" entry of the "$$$"-joined list applied in order.
  std::string ReplaceClass(const std::string& sClassName, const std::string& sClassList);
  // str with quotes, apostrophes and angle brackets written as character references.
  std::string FormatStr(const std::string& str);
  // str for a form field: line breaks removed, angle brackets encoded, katakana as references.
  std::string ChkFormStr(const std::string& str);
  // Katakana written as numeric character references, and back (apostrophes doubled).
  std::string JAPEncode(const Variant& str);
  std::string JAPUncode(const Variant& str);

  // ---- images, paths and files (files.cpp) ------------------------------------------------
  std::string PathFileName;  // "|" + each file RemoteToLocal saved (AllFileName by name)
  int32_t maxSizeKB = 0;     // largest file SaveRemoteFile keeps (MaxSize by name); 0 = no limit
  // Every remote file SaveRemoteFile, SaveRemoteFileAsNew and RemoteToLocal fetched but did not
  // keep, with the reason, in order; the caller empties it when it starts a new piece of work.
  std::vector<RefusedFile> RefusedFiles;
  // sHTML with its AllowExt images copied into strPath and pointing there; failed copies
  // keep their remote address.
  std::string RemoteToLocal(const std::string& sHTML, const std::string& strPath);
  // Downloads remoteFileUrl to localFileName (too small, too large or an error status: false).
  bool SaveRemoteFile(const std::string& localFileName, const std::string& remoteFileUrl);
  // The same into the folder localFolder as name, or under a free name when a file has that
  // name (another row may store it): never replaces a file. The name stored, or "".
  std::string SaveRemoteFileAsNew(const std::string& localFolder, const std::string& name,
                                  const std::string& remoteFileUrl);
  // The dated folder of form dirForm (0: none) for today, ending with "/".
  std::string BuildDatePath(int16_t dirForm);
  // A new random file name with the extension sExt.
  std::string GetRndFileName(const std::string& sExt);
  // A new random name for a content row's page file.
  std::string HtmlRndFileName();
  // The extension of sName; raises SubscriptOutOfRange for "".
  std::string GetFileExtName(const std::string& sName);
  // The physical folder of strPath (mapped when it is a site path), ending with "/" when
  // lastBacklash; "" when it climbs out of the site.
  std::string CheckMapPath(const std::string& strPath, bool lastBacklash = true);
  // sPath trimmed, with a closing "/" added when it has none.
  std::string CheckPath(const std::string& sPath);
  // File operations on physical paths: true when done; they never throw.
  bool FolderExists(const std::string& sPath);
  bool CreatedPathEx(const std::string& sPath);
  bool vbCreatPathEx(const std::string& sPath);
  bool DeleteFiles(const std::string& sFilePath, bool blnForce = true);
  bool DeleteFolders(const std::string& sDirPath, bool blnForce = true);
  bool MoveFolders(const std::string& souDirPath, const std::string& newDirPath);  // false onto an existing folder
  bool MoveFiles(const std::string& souFilePath, const std::string& newFilePath);
  // The size of a file in bytes; 0 when it is missing.
  int32_t FindFileSize(const std::string& strFindFileName);

  // ---- values (values.cpp) ----------------------------------------------------------------
  // dateAndTime in the layout para names; the input unchanged for other values.
  Variant FormatDate(const Variant& dateAndTime, const Variant& para);
  // The date read from datime at the present time of day; now when it is no date.
  Variant Formatime(const std::string& datime);
  // What Formatime reads from datime; nothing when it is no date it knows (Formatime then
  // gives the present time, which a capture reports).
  std::optional<Date> ReadTime(const std::string& datime);
  // A size text ("1.5 MB", "2048 Bytes", "300") in KB; 0 when unreadable.
  Currency FormatSize(const std::string& strFileSize);
  // A byte count as "1.50KB (1,536 Bytes)"; raises an overflow from 2 GiB on.
  static std::string FormatFileSize(double size);
  // The index letter of str's first character ("A".."Z", "0-9", "A-Z" for Chinese, "A-9").
  std::string ReadAlpha(const std::string& str);
  // A random initial hit count and star rating (1-5).
  int32_t GetRndHits();
  int32_t GetRndStar();
  // The value read as a truth value (a number, "true" or "false"); false for anything else.
  static bool ChkBoolean(const Variant& values);
  // The value as a number (ChkNumeric: whole and non-negative, else 0); 0 for text that is
  // no number; raises an overflow beyond the type's range.
  Currency CheckNumeric(const Variant& checkId);
  int32_t ChkNumeric(const Variant& checkId);
  // What ChkNumeric makes of a value, for code outside a page (the same number the page reads).
  static int32_t numberOf(const Variant& checkId);
  // True when the value is neither Null nor blank text.
  bool CheckNull(const Variant& str);
  // The text with apostrophes doubled, for SQL literals; "" for Null.
  std::string CheckStr(const Variant& str);
  // The text trimmed, without control characters and quotes, "%" made full-width; "" for Null.
  std::string CheckNostr(const Variant& str);

  // ---- categories and XML (category.cpp) --------------------------------------------------
  // The channel's class tree as <option> markup, each selectable by "{ClassID=n}"; a failing
  // query ends the page through Execute.
  std::string LoadSelectClass(const Variant& channelId);
  // A new XML document object; nothing when none can be made.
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
