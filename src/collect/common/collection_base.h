// The skeleton the three collection classes share: the per-object state, the page objects
// of the request, the object's own toolkit and collection connection, and creation/destruction.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "host/collection_base.h"
#include "platform/automation/variant.h"

namespace tv::toolkit {
class VBProcess;
}

namespace tv::collect {

// What tells the three kinds apart at creation.
struct KindDefaults {
  int16_t pageListNum = 30;        // rows per page of the item list
  std::string scriptFileName;      // the host page ("Admin_ArticleGather.asp")
  std::string moduleName;          // display name of the content kind ("文章")
  std::string channelPath;         // site path of the channel ("/article/")
  int32_t defaultChannelID = 1;    // the channel when the request names none or 0
  bool toolkitAtCreation = false;  // create the toolkit and load the site configuration at once
};

// Builds on the host's creation, destruction and connections (host::CollectionBase holds
// ConnString, DBConnstr, OpenConnection and the collection connection).
class CollectionBase : public host::CollectionBase {
 public:
  // Creation: takes the five page objects, creates the toolkit when the kind asks for it
  // (loading the site configuration), clears the connection-open flag, sets the defaults.
  explicit CollectionBase(const KindDefaults& kind);
  // Destruction: releases the toolkit; the host part then clears the page objects and
  // closes the thread's site connection and the object's collection connection.
  virtual ~CollectionBase();
  CollectionBase(const CollectionBase&) = delete;
  CollectionBase& operator=(const CollectionBase&) = delete;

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

  // The kind's creation defaults.
  const KindDefaults& kind() const { return kind_; }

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
  KindDefaults kind_;
  std::shared_ptr<toolkit::VBProcess> toolkit_;
};

}  // namespace tv::collect
