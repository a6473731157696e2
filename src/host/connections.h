// Opening the two database connections of a page, with the messages that end the page when
// a connection string is wrong.
#pragma once

#include <memory>
#include <string_view>

#include "platform/db/db.h"

namespace tv::host {

inline constexpr std::string_view kCollectionConnectionError = "数据库连接出错，请检查连接字串。";
inline constexpr std::string_view kSiteConnectionError = "数据库连接出错，请打开conn.asp文件检查连接字串。";

// Opens a connection to the collection database. On failure writes
// kCollectionConnectionError and ends the page (throws page::PageEnd).
std::shared_ptr<db::Connection> openCollectionConnection(std::string_view connString);
// Replaces the thread's site connection with a new one opened from dbConnstr and sets the
// connection-open flag. On failure empties the slot, writes kSiteConnectionError and ends
// the page (throws page::PageEnd).
void OpenSiteConnection(std::string_view dbConnstr);

}  // namespace tv::host
