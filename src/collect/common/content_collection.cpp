// The shared part of the collection classes: creation, destruction, connections and the thin
// page helpers the pages and the run write through.
#include "collect/common/content_collection.h"

#include "collect/common/resume.h"
#include "host/collection_connections.h"
#include "host/context.h"
#include "host/messages.h"
#include "platform/automation/convert.h"
#include "platform/db/db.h"
#include "platform/pagehost/pagehost.h"
#include "toolkit/vbprocess.h"

namespace tv::collect {

ContentCollection::ContentCollection(const ContentKind& kind) : kind_(kind) {
  // Loading the site configuration needs the site connection; before the host page has set
  // DBConnstr there is none, and opening one from an empty string would end the page before
  // it began. Read…Config loads the configuration again once the strings are set.
  if (kind_.toolkitAtCreation && host::connectionOpen() && host::siteConnection()) {
    // ReadConfig runs inside resumeOnError, whose text names the case it lets pass: a site that
    // has no configuration row still gets its object instead of failing creation.
    resumeOnError("a site without its configuration row still gets its object", [&] { toolkit().ReadConfig(); });
  } else if (kind_.toolkitAtCreation) {
    // Without an open site connection the toolkit is only created here, and the configuration is
    // left for the kind's Read…Config.
    toolkit();
  }
  finishCreation();
  // These four kind values are assigned after finishCreation, so they are what the object holds
  // when creation ends; PageListNum's member default of 30 is always replaced.
  PageListNum = kind_.pageListNum;
  ScriptFileName = kind_.scriptFileName;
  ModuleName = kind_.moduleName;
  ChannelPath = kind_.channelPath;
}

// Resetting here drops this object's reference before the host part's destructor runs; a caller
// still holding toolkitPtr() keeps the toolkit alive.
ContentCollection::~ContentCollection() { toolkit_.reset(); }

toolkit::VBProcess& ContentCollection::toolkit() { return *toolkitPtr(); }

std::shared_ptr<toolkit::VBProcess> ContentCollection::toolkitPtr() {
  // The first call from any path creates the toolkit, and every later call returns that same
  // instance.
  if (!toolkit_) toolkit_ = std::make_shared<toolkit::VBProcess>();
  return toolkit_;
}

void ContentCollection::EnsureConnections() {
  // Either condition is enough to open: the connection-open flag is clear, or this object has no
  // collection connection yet.
  if (!host::connectionOpen() || !collectionConnection()) OpenConnection();
}

std::shared_ptr<db::Connection> ContentCollection::siteConnection() const { return host::siteConnection(); }

void ContentCollection::InnerHtml(const std::string& msg) { host::InnerHtml(msg); }

void ContentCollection::RemoveAllCache() { host::RemoveAllCache(); }

std::string ContentCollection::requestValue(std::string_view key) const {
  const auto& r = host::pageContext().Request;
  return r ? r->Item(key) : std::string();
}

std::string ContentCollection::formValue(std::string_view key) const {
  const auto& r = host::pageContext().Request;
  return r ? r->Form(key) : std::string();
}

int32_t ContentCollection::requestNumber(std::string_view key) const {
  // The const_cast lets this const helper reach toolkit(), which may create the toolkit on first
  // use.
  return const_cast<ContentCollection*>(this)->toolkit().ChkNumeric(Variant(requestValue(key)));
}

int32_t ContentCollection::requestChannel() const {
  int32_t c = requestNumber("ChannelID");
  // For ChannelID=5 the result is 5, while ChannelID=0, an absent value or "abc" all give 0 from
  // ChkNumeric and so the kind's defaultChannelID.
  return c == 0 ? kind_.defaultChannelID : c;
}

void ContentCollection::write(std::string_view text) const {
  const auto& r = host::pageContext().Response;
  if (r) r->Write(text);
}

void ContentCollection::flush() const {
  const auto& r = host::pageContext().Response;
  if (r) r->Flush();
}

bool ContentCollection::clientConnected() const {
  const auto& r = host::pageContext().Response;
  // Without a Response the client counts as connected, so a loop that stops on disconnection keeps
  // running.
  return r ? r->IsClientConnected() : true;
}

void ContentCollection::endPage() const {
  const auto& r = host::pageContext().Response;
  if (r) r->End();
  // The throw happens even without a Response, so no caller ever continues past endPage.
  throw page::PageEnd{};
}

Variant ContentCollection::sessionValue(std::string_view key) const {
  const auto& s = host::pageContext().Session;
  return s ? s->Get(key) : Variant();
}

void ContentCollection::setSessionValue(std::string_view key, Variant value) const {
  const auto& s = host::pageContext().Session;
  if (s) s->Set(key, std::move(value));
}

std::string ContentCollection::mapPath(std::string_view path) const {
  const auto& s = host::pageContext().Server;
  return s ? s->MapPath(path) : std::string();
}

std::string ContentCollection::htmlEncode(std::string_view text) const {
  const auto& s = host::pageContext().Server;
  // Without a Server the text comes back unencoded.
  return s ? s->HTMLEncode(text) : std::string(text);
}

void ContentCollection::prepareWaitingBanner() {
  // Only fills waitingBanner and replaces any earlier value; nothing is written to the page here.
  waitingBanner =
      "<div id=\"waiting\" style=\"position:absolute; top:200px; left:50%; margin-left:-100px; "
      "width:200px; height:30px; text-align:center; z-index:99;\">"
      "<table width=\"100%\" border=\"0\" cellpadding=\"0\" cellspacing=\"1\" bgcolor=\"#000000\">"
      "<tr><td bgcolor=\"#0650D2\" align=\"center\" height=\"30\">"
      "<marquee align=\"middle\" behavior=\"alternate\" scrollamount=\"5\" "
      "style=\"font-size:9pt;color:#FFFFFF\">...正在收集数据...请稍候...</marquee>"
      "</td></tr></table></div>";
}

}  // namespace tv::collect
