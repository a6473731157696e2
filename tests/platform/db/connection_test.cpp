// Opening connections: the accepted connection strings and the failures callers report.
#include "platform/db/db.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/automation/convert.h"
#include "support/pg_server.h"
#include "support/temp_folder.h"

namespace tv::db {
namespace {

TEST(Connection, SqliteOpensByPathPrefixAndDataSource) {
  tv::test::TempFolder folder;
  std::string path = folder / "site.db";
  connect(path, true)->Execute("CREATE TABLE t (a integer)");
  for (std::string cs : {path, "sqlite:" + path, "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + path + ";Persist=1"}) {
    auto c = connect(cs);
    EXPECT_TRUE(c->IsOpen()) << cs;
    EXPECT_FALSE(c->Execute("SELECT count(*) FROM t")->Eof()) << cs;
  }
}

TEST(Connection, MissingSqliteFileIsAnErrorNotAnEmptyDatabase) {
  tv::test::TempFolder folder;
  EXPECT_THROW(connect(folder / "missing.db"), DbError);
  EXPECT_FALSE(std::filesystem::exists(folder / "missing.db"));
}

TEST(Connection, FileThatIsNotADatabaseIsAnError) {
  tv::test::TempFolder folder;
  std::string path = folder.write("junk.db", std::string(4096, 'x'));
  EXPECT_THROW(connect(path), DbError);
}

TEST(Connection, ClosedConnectionRefusesStatements) {
  tv::test::TempFolder folder;
  auto c = connect(folder / "a.db", true);
  c->Close();
  EXPECT_FALSE(c->IsOpen());
  EXPECT_THROW(c->Execute("SELECT 1"), DbError);
}

// A closed SQLite connection keeps its handle for the next Open on the thread; what the
// next connection sees must be exactly what a freshly opened one would.
TEST(Connection, ReopenedSqliteConnectionStartsClean) {
  tv::test::TempFolder folder;
  std::string path = folder / "pooled.db";
  connect(path, true)->Execute("CREATE TABLE t (a integer)");

  // A transaction left open at Close is dropped, and the next connection can start its own.
  {
    auto c = connect(path);
    c->BeginTrans();
    c->ExecuteParams("INSERT INTO t (a) VALUES (?)", {Variant(int32_t(1))});
  }
  auto c = connect(path);
  EXPECT_EQ(toLong(c->Execute("SELECT count(*) FROM t")->Field(0)), 0);
  c->BeginTrans();
  c->CommitTrans();

  // The same statement text with other values, and with a value left out, binds afresh.
  c->ExecuteParams("INSERT INTO t (a) VALUES (?)", {Variant(int32_t(7))});
  c->ExecuteParams("INSERT INTO t (a) VALUES (?)", {Variant(int32_t(8))});
  EXPECT_THROW(c->ExecuteParams("INSERT INTO t (a) VALUES (?)", {}), DbError);
  EXPECT_EQ(toLong(c->Execute("SELECT sum(a) FROM t")->Field(0)), 15);
  // A second statement after ";" is refused also when the first was run before.
  EXPECT_THROW(c->Execute("SELECT sum(a) FROM t; DELETE FROM t"), DbError);
  c->Close();

  // A file replaced under the same name is opened anew, not read through the old handle.
  std::filesystem::remove(path);
  std::filesystem::remove(path + "-wal");
  std::filesystem::remove(path + "-shm");
  connect(path, true)->Execute("CREATE TABLE u (b text)");
  auto fresh = connect(path);
  EXPECT_EQ(toLong(fresh->Execute("SELECT count(*) FROM sqlite_master WHERE name='t'")->Field(0)), 0);
  fresh->Close();
  std::filesystem::remove(path);
  EXPECT_THROW(connect(path), DbError);
}

TEST(Connection, UnreachablePostgresIsAnError) {
  // Port 1 on loopback: nothing listens there.
  EXPECT_THROW(connect("host=127.0.0.1 port=1 dbname=x connect_timeout=2"), DbError);
}

TEST(Connection, PostgresOpensByKeywordsAndUrl) {
  auto& server = tv::test::PgServer::shared();
  EXPECT_TRUE(connect(server.connectionString())->IsOpen());
  EXPECT_TRUE(connect("postgresql://postgres@127.0.0.1:" + std::to_string(server.port()) + "/postgres")->IsOpen());
}

TEST(Connection, ConcurrentSqliteWritersWaitForEachOther) {
  tv::test::TempFolder folder;
  std::string path = folder / "busy.db";
  auto a = connect(path, true);
  a->Execute("CREATE TABLE t (a integer)");
  auto b = connect(path);
  a->BeginTrans();
  a->Execute("INSERT INTO t VALUES (1)");
  std::string failure;
  std::thread other([&] {
    try {
      b->Execute("INSERT INTO t VALUES (2)");
    } catch (const DbError& e) {
      failure = e.what();
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  a->CommitTrans();
  other.join();
  EXPECT_EQ(failure, "");
  EXPECT_EQ(a->Execute("SELECT count(*) FROM t")->Field(0), Variant(int32_t{2}));
}

}  // namespace
}  // namespace tv::db
