// The per-thread state every component object of one worker thread shares: the five
// page-object slots, the site connection and the connection-open flag.
#pragma once

#include <memory>

#include "platform/db/db.h"
#include "platform/pagehost/pagehost.h"

namespace tv::host {

// Which page-object slots a class takes at creation (or clears at destruction).
enum PageSlot : unsigned {
  kRequest = 1u << 0,
  kResponse = 1u << 1,
  kServer = 1u << 2,
  kSession = 1u << 3,
  kApplication = 1u << 4,
  kAllSlots = kRequest | kResponse | kServer | kSession | kApplication,
};

// The five page objects of the request this thread serves; any slot may be empty.
struct PageContext {
  std::shared_ptr<page::Request> Request;
  std::shared_ptr<page::Response> Response;
  std::shared_ptr<page::Server> Server;
  std::shared_ptr<page::Session> Session;
  std::shared_ptr<page::Application> Application;
};

// This thread's page context (thread_local).
PageContext& pageContext();
// Overwrites the chosen slots from the object context of the current call
// (page::currentPage()); a slot the current call lacks becomes empty.
void takePageObjects(unsigned slots);
// Empties the chosen slots.
void clearPageObjects(unsigned slots);

// The page objects one object took at creation (takePageObjects), kept by the object so its
// later calls still see its own request after another object emptied the shared slots (a
// VBProcess or Downloader does when it goes), and across the lines of the invoke bridge.
class TakenPageObjects {
 public:
  // Takes the chosen slots from the current call and remembers what they hold.
  explicit TakenPageObjects(unsigned slots);

  // While it lives, the chosen slots hold what the object took (where it took something);
  // the slots get their earlier contents back when it ends.
  class InUse {
   public:
    explicit InUse(const PageContext& taken);
    ~InUse();
    InUse(const InUse&) = delete;
    InUse& operator=(const InUse&) = delete;

   private:
    PageContext previous_;
  };
  [[nodiscard]] InUse inUse() const { return InUse(taken_); }

 private:
  PageContext taken_;
};

// This thread's site connection slot (thread_local); empty until OpenSiteConnection.
std::shared_ptr<db::Connection>& siteConnection();
// This thread's connection-open flag (thread_local): set once the connections are open.
bool& connectionOpen();

// Resets this thread's whole state (slots, site connection, flag); for hosts between
// requests and for tests.
void resetThreadState();

}  // namespace tv::host
