// Opening the collection and site connections; a wrong string ends the page with its message.
#include "host/connections.h"

#include "host/context.h"
#include "host/messages.h"

namespace tv::host {

std::shared_ptr<db::Connection> openCollectionConnection(std::string_view connString) {
  try {
    return db::connect(connString);
  } catch (const std::exception&) {
    // The engine's message may name paths and users; the page shows only the fixed text.
  }
  writeAndEnd(kCollectionConnectionError);
}

void OpenSiteConnection(std::string_view dbConnstr) {
  auto& slot = siteConnection();
  if (slot) slot->Close();
  slot.reset();
  try {
    slot = db::connect(dbConnstr);
  } catch (const std::exception&) {
    slot.reset();
    writeAndEnd(kSiteConnectionError);
  }
  connectionOpen() = true;
}

}  // namespace tv::host
