// The thread_local page context, site connection and connection-open flag.
#include "host/context.h"

namespace tv::host {

namespace {
// Each worker thread gets its own copy of these three variables, so every object created on one
// thread shares them and objects on other threads never see them.
thread_local PageContext tlsContext;
thread_local std::shared_ptr<db::Connection> tlsSite;
// Starts false on each new thread; OpenSiteConnection sets it, and resetThreadState and the
// clsManager and CollectionConnections destructors clear it.
thread_local bool tlsOpen = false;
}  // namespace

PageContext& pageContext() { return tlsContext; }

// Copies the shared pointers from page::currentPage(). A bit that is not set leaves its slot
// untouched, and a bit that is set overwrites its slot even with an empty pointer. For example,
// slots = kRequest|kServer (1|4 = 5) replaces only Request and Server.
void takePageObjects(unsigned slots) {
  const page::PageObjects& current = page::currentPage();
  if (slots & kRequest) tlsContext.Request = current.request;
  if (slots & kResponse) tlsContext.Response = current.response;
  if (slots & kServer) tlsContext.Server = current.server;
  if (slots & kSession) tlsContext.Session = current.session;
  if (slots & kApplication) tlsContext.Application = current.application;
}

void clearPageObjects(unsigned slots) {
  if (slots & kRequest) tlsContext.Request.reset();
  if (slots & kResponse) tlsContext.Response.reset();
  if (slots & kServer) tlsContext.Server.reset();
  if (slots & kSession) tlsContext.Session.reset();
  if (slots & kApplication) tlsContext.Application.reset();
}

// Fills the thread's slots first and then records the chosen slots in taken_. The slots that were
// not chosen stay empty in taken_, and install later reads an empty slot as nothing taken.
TakenPageObjects::TakenPageObjects(unsigned slots) {
  takePageObjects(slots);
  const page::PageObjects& current = page::currentPage();
  if (slots & kRequest) taken_.Request = current.request;
  if (slots & kResponse) taken_.Response = current.response;
  if (slots & kServer) taken_.Server = current.server;
  if (slots & kSession) taken_.Session = current.session;
  if (slots & kApplication) taken_.Application = current.application;
}

namespace {
// Puts what an object took into its slot, leaving a slot it took nothing for as it is.
template <class T>
void install(std::shared_ptr<T>& slot, const std::shared_ptr<T>& taken) {
  // An empty taken pointer never overwrites the slot, so a slot the object did not take keeps
  // whatever the thread holds at that moment.
  if (taken) slot = taken;
}
}  // namespace

// previous_ copies all five slots before anything is installed. Any change made to the slots while
// this InUse lives is therefore discarded when it ends.
TakenPageObjects::InUse::InUse(const PageContext& taken) : previous_(tlsContext) {
  install(tlsContext.Request, taken.Request);
  install(tlsContext.Response, taken.Response);
  install(tlsContext.Server, taken.Server);
  install(tlsContext.Session, taken.Session);
  install(tlsContext.Application, taken.Application);
}

// The restore assigns the whole context, so nested InUse objects must end in reverse order of
// creation. Otherwise a later restore puts back objects that an inner InUse had installed.
TakenPageObjects::InUse::~InUse() { tlsContext = previous_; }

std::shared_ptr<db::Connection>& siteConnection() { return tlsSite; }

bool& connectionOpen() { return tlsOpen; }

// Empties the slots, closes the site connection before dropping its pointer, and clears the flag
// last, in the same order the collection destructors use.
void resetThreadState() {
  clearPageObjects(kAllSlots);
  if (tlsSite) tlsSite->Close();
  tlsSite.reset();
  tlsOpen = false;
}

}  // namespace tv::host
