// The collection class of one content kind, as far as the kinds share it: the properties the
// host page sets, the request state, the item fields and settings every kind has, the admin
// dispatcher, the item list and the run stages, all driven by the kind's description.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "collect/common/capture_result.h"
#include "collect/common/content_kind.h"
#include "host/collection_connections.h"
#include "platform/automation/variant.h"

namespace tv::toolkit {
class VBProcess;
}

namespace tv::collect {

// Session key of the lines that failed in the current run (beside "SucceedCount"): set to 0
// by the list stage, raised by each failed line, shown and reset by the closing summary.
inline constexpr std::string_view kFailedCountKey = "FailedCount";

// Builds on the host's creation, destruction and connections (host::CollectionConnections
// holds ConnString, DBConnstr, OpenConnection and the collection connection). A kind's class
// derives from it, passes its description and adds its own pages, capture and row.
class ContentCollection : public host::CollectionConnections {
 public:
  // Creation: takes the five page objects, creates the toolkit when the kind asks for it
  // (loading the site configuration), clears the connection-open flag, sets the kind's
  // defaults. The description must outlive the object (kinds keep theirs static).
  explicit ContentCollection(const ContentKind& kind);
  // Destruction: releases the toolkit; the host part then clears the page objects and
  // closes the thread's site connection and the object's collection connection.
  virtual ~ContentCollection();
  ContentCollection(const ContentCollection&) = delete;
  ContentCollection& operator=(const ContentCollection&) = delete;

  // ---- properties the host page sets (write-only by name) ------------------------------
  int16_t SqlDataBase = 0; // dialect flag, handed to the toolkit
  std::string ScriptFileName;
  std::string ModuleName;
  std::string ChannelPath;
  int16_t PageListNum = 30;

  // ---- request state -----------------------------------------------------------------------
  int32_t ChannelID = 0;      // the current channel (set by ShowCollection)
  int32_t ItemID = 0;         // the current item (set by each action)
  std::string action;         // the lower-cased action request value
  std::string AdminName;      // the administrator, quote-doubled, written into content rows
  std::string waitingBanner;  // the marquee block shown while a run starts

  // ---- settings every kind has (loaded by the kind's Read…Config) -------------------------
  int16_t RepeatDeal = 0;   // an existing row of the same title: 0 skip, 1 update, 2+ add
  int32_t setInterval = 0;  // milliseconds between two capture requests

  // ---- item fields every kind has (loaded by the kind's Read…Item; 0 / empty for an item
  // without a row) -----------------------------------------------------------------------------
  int32_t ClassID = 0;
  int32_t SpecialID = 0;
  int16_t StopItem = 0;
  std::string Encoding;
  int16_t IsDown = 0;
  int16_t AutoClass = 0;
  int16_t PathForm = 0;
  int16_t IsNowTime = 0;
  int32_t AllHits = 0;
  int16_t star = 0;
  std::string RemoveCode;
  std::string RemoteListUrl;
  std::string PaginalList;
  int16_t IsPagination = 0;
  int32_t startid = 0;
  int32_t lastid = 0;
  std::string FindListCode;
  std::string FindInfoCode;
  std::string RetuneClass;
  std::string strReplace;

  // The kind's description.
  const ContentKind& kind() const { return kind_; }

  // ---- what every kind's class does the same way ----------------------------------------
  // The admin dispatcher: reads channel, administrator and action and writes that page.
  void ShowCollection();
  // Clears every Application cache entry and reports each key.
  void RemoveAllCache();
  // The default page, "del", "copy" and the wizard's step links (admin_list.h).
  void ShowItemList();
  void DeleteItems();
  void CloneItem();
  // "forget": clears the item's link history, so its next run fetches every link again.
  void ForgetLinks();
  void ShowStepMenu(int32_t itemId);
  // Class and special-topic names for the item list ("没有分类" / "没有指定专题" when none).
  std::string GetClassName(int32_t classId);
  std::string GetSpecialName(int32_t specialId);
  // "begin": the list stage of a run (run_stages.cpp).
  void BeginCollection();
  // "savenew": one capture request of a run, on the line Request("page") of the list file.
  void CollectNextPage();

  // ---- what each kind does its own way ---------------------------------------------------
  // Loads one item through the cache (the kind's Read…Item).
  virtual void readItem(int32_t itemId) = 0;
  // True when the loaded settings forbid a run to start.
  virtual bool runSwitchedOff() const { return false; }
  // The list stage passed its checks: the kind resets what its run keeps per Session.
  virtual void runStarting() {}
  // Captures and files the content of one list file line, writing its report, and fills
  // result as it goes: every file it writes is listed in result.filesWritten at once, so a
  // line that ends without a row (or with an exception) leaves none behind. Called through
  // captureOneLine (run_stages.cpp), which catches what the capture throws.
  virtual void captureLine(const std::string& line, CaptureResult& result) = 0;
  // The wizard and settings pages.
  virtual void ShowItemForm(bool editMode) = 0;  // "add" / "edit"
  virtual void SaveStep1() = 0;                  // "step2"
  virtual void SaveStep2() = 0;                  // "step3"
  virtual void SaveStep3() = 0;                  // "step4" and "demo"
  virtual void ShowConfigForm() = 0;             // "config"
  virtual void SaveConfig() = 0;                 // "save"

  // The object's own toolkit, created on first use and kept for the object's lifetime.
  toolkit::VBProcess& toolkit();
  std::shared_ptr<toolkit::VBProcess> toolkitPtr();

  // Runs OpenConnection when the connection-open flag is clear (or this object has not
  // opened its collection connection yet).
  void EnsureConnections();
  // The thread's site connection (opened by OpenConnection); may be empty.
  std::shared_ptr<db::Connection> siteConnection() const;

  // Writes "<li>" + msg + "</li>" and flushes.
  void InnerHtml(const std::string& msg);

  // ---- page helpers over this thread's page context; quiet when a slot is empty -------
  // Request(key): query string, then form; "" when absent or without a request.
  std::string requestValue(std::string_view key) const;
  // The posted field, line breaks kept.
  std::string formValue(std::string_view key) const;
  // ChkNumeric of Request(key): a non-negative 32-bit number, else 0.
  int32_t requestNumber(std::string_view key) const;
  // ChannelID of the request; 0 or invalid gives the kind's default channel.
  int32_t requestChannel() const;
  // Response.Write / Flush / IsClientConnected / End.
  void write(std::string_view text) const;
  void flush() const;
  bool clientConnected() const;
  [[noreturn]] void endPage() const;
  // Session values.
  Variant sessionValue(std::string_view key) const;
  void setSessionValue(std::string_view key, Variant value) const;
  // Server.MapPath ("" when refused or without a server) and Server.HTMLEncode.
  std::string mapPath(std::string_view path) const;
  std::string htmlEncode(std::string_view text) const;
  // Builds the waiting banner text into waitingBanner.
  void prepareWaitingBanner();

 private:
  const ContentKind& kind_;
  std::shared_ptr<toolkit::VBProcess> toolkit_;
};

// One line through the kind's capture (c.captureLine): an exception of any step fails the
// line with its message (shown in an error table), and the files of a line that failed or
// was a duplicate are removed. The run stages call it for every line; so may a kind's own
// public capture member.
CaptureResult captureOneLine(ContentCollection& c, const std::string& line);

}  // namespace tv::collect
