// Creation, destruction and connections shared by the three collection classes, and the
// cache clean-up they expose.
#include "host/collection_connections.h"

#include "host/connections.h"
#include "host/context.h"
#include "host/messages.h"

namespace tv::host {

CollectionConnections::CollectionConnections() { takePageObjects(kAllSlots); }

void CollectionConnections::finishCreation() { connectionOpen() = false; }

CollectionConnections::~CollectionConnections() {
  clearPageObjects(kAllSlots);
  auto& site = siteConnection();
  if (site) {
    site->Close();
    site.reset();
  }
  // A closed site connection must not be trusted by the next user on this thread.
  connectionOpen() = false;
  if (conn_) conn_->Close();
  conn_.reset();
}

void CollectionConnections::OpenConnection() {
  if (conn_) conn_->Close();
  conn_.reset();
  conn_ = openCollectionConnection(ConnString);
  OpenSiteConnection(DBConnstr);
  connectionOpen() = true;
}

void RemoveAllCache() {
  auto application = pageContext().Application;
  if (application) {
    for (const std::string& key : application->Keys()) {
      application->Lock();
      try {
        application->Remove(key);
      } catch (...) {
        application->UnLock();
        throw;
      }
      application->UnLock();
      InnerHtml("更新 <b>" + key + "</b> 完成");
    }
  }
  InnerHtml("当前站点全部缓存清理完成。");
}

}  // namespace tv::host
