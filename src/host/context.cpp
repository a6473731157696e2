// The thread_local page context, site connection and connection-open flag.
#include "host/context.h"

namespace tv::host {

namespace {
thread_local PageContext tlsContext;
thread_local std::shared_ptr<db::Connection> tlsSite;
thread_local bool tlsOpen = false;
}  // namespace

PageContext& pageContext() { return tlsContext; }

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

std::shared_ptr<db::Connection>& siteConnection() { return tlsSite; }

bool& connectionOpen() { return tlsOpen; }

void resetThreadState() {
  clearPageObjects(kAllSlots);
  if (tlsSite) tlsSite->Close();
  tlsSite.reset();
  tlsOpen = false;
}

}  // namespace tv::host
