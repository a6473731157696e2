// Collection-connection queries of the administration pages, with the query error page.
#include "collect/common/admin_query.h"

#include "collect/common/content_collection.h"

namespace tv::collect {

namespace {

// Makes sure the connections are open before taking the collection connection; failQuery ends the
// page, so a caller only ever gets a non-null connection back.
std::shared_ptr<db::Connection> connectionOf(ContentCollection& c, const std::string& sql) {
  c.EnsureConnections();
  auto conn = c.collectionConnection();
  if (!conn) failQuery(c, sql);
  return conn;
}

}  // namespace

std::shared_ptr<db::Recordset> openRecordset(ContentCollection& c, const std::string& sql, int lockType) {
  auto conn = connectionOf(c, sql);
  auto rs = std::make_shared<db::Recordset>();
  try {
    // The recordset is opened with a keyset cursor. A database error turns into the error page
    // showing the statement, so any recordset returned has opened.
    rs->Open(sql, conn, db::adOpenKeyset, lockType);
  } catch (const db::DbError&) {
    failQuery(c, sql);
  }
  return rs;
}

void executeStatement(ContentCollection& c, const std::string& sql) {
  auto conn = connectionOf(c, sql);
  try {
    conn->Execute(sql);
  } catch (const db::DbError&) {
    failQuery(c, sql);
  }
}

void failQuery(ContentCollection& c, const std::string& sql) {
  c.write("查询数据的时候发现错误，请检查您的查询代码是否正确。");
  c.write("错误代码如下：<br /><font color=\"red\">");
  // The statement is HTML-encoded, so its quotes and angle brackets show as text inside the red
  // block.
  c.write(c.htmlEncode(sql) + "</font>");
  c.endPage();
}

}  // namespace tv::collect
