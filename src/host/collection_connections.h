// What every collection class (articles, software, media) does at creation and destruction
// and how it opens its two connections; the classes derive from CollectionConnections.
#pragma once

#include <memory>
#include <string>

#include "platform/db/db.h"

namespace tv::host {

class CollectionConnections {
 public:
  // Connection strings of the collection and site databases (the public properties).
  std::string ConnString;
  std::string DBConnstr;

  // Opens the collection connection (ConnString) and the site connection (DBConnstr) and
  // sets the connection-open flag. A wrong string writes its message and ends the page.
  void OpenConnection();
  // The collection connection; empty until OpenConnection.
  const std::shared_ptr<db::Connection>& collectionConnection() const { return conn_; }

 protected:
  // Creation step 2: takes all five page objects into the thread's slots. The derived
  // class then does its own steps and calls finishCreation().
  CollectionConnections();
  // Creation step 4: clears the connection-open flag.
  void finishCreation();
  // Destruction: clears the five slots, closes and empties the site connection, closes the
  // collection connection. The connection-open flag is cleared too, so a later user on this
  // thread reopens instead of trusting a closed connection.
  ~CollectionConnections();

 private:
  std::shared_ptr<db::Connection> conn_;
};

// Removes every item of the Application store, one key at a time under Lock/UnLock, writing
// "更新 <b>key</b> 完成" per key and then "当前站点全部缓存清理完成。" through InnerHtml.
void RemoveAllCache();

}  // namespace tv::host
