// Queries of the administration pages on the object's collection connection. A failing
// statement is reported the way the site's query routine reports one, and ends the page,
// so no page goes on as if a save or a delete had worked.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/db/db.h"

namespace tv::collect {

class ContentCollection;

// A number as the admin pages write it into statements and links.
inline std::string num(int64_t n) { return std::to_string(n); }

// Opens a recordset (cursor type 1) with the given lock type on the collection connection.
std::shared_ptr<db::Recordset> openRecordset(ContentCollection& c, const std::string& sql,
                                             int lockType = db::adLockReadOnly);
// Runs a statement that returns no rows on the collection connection.
void executeStatement(ContentCollection& c, const std::string& sql);
// Writes the query error page for sql and ends the page.
[[noreturn]] void failQuery(ContentCollection& c, const std::string& sql);

}  // namespace tv::collect
