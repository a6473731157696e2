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

// Values written into a SELECT's condition are bound rather than parsed anew each time; the
// rows must be exactly those the statement as written selects.
TEST(Connection, SqliteSelectsWithLiteralValuesReturnTheSameRows) {
  tv::test::TempFolder folder;
  auto c = connect(folder / "lit.db", true);
  c->Execute("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT COLLATE NOCASE, n INTEGER)");
  c->ExecuteParams("INSERT INTO t (name, n) VALUES (?, ?)", {Variant(std::string("O'Brien")), Variant(int32_t(5))});
  c->ExecuteParams("INSERT INTO t (name, n) VALUES (?, ?)", {Variant(std::string("标题?")), Variant(int32_t(7))});
  c->ExecuteParams("INSERT INTO t (name, n) VALUES (?, ?)", {Variant(std::string("where")), Variant(int32_t(9))});
  struct Case {
    std::string sql;
    std::string expected;  // the ids found, joined by ","
  };
  const Case cases[] = {
      {"SELECT id FROM t WHERE name='O''Brien'", "1"},
      {"SELECT id FROM t WHERE name='o''brien'", "1"},  // the column's collation still decides
      {"SELECT id FROM t WHERE name='标题?'", "2"},
      {"SELECT id FROM t WHERE n='7'", "2"},  // a text value compared with a number column
      {"SELECT id FROM t WHERE name IN ('where','nobody') ORDER BY id", "3"},
      {"SELECT id FROM t WHERE name LIKE '%e%' ORDER BY id", "1,3"},
      {"select id from t where name='WHERE' and n>'8'", "3"},
      {"SELECT id FROM t WHERE id IN (SELECT id FROM t WHERE name='O''Brien')", "1"},
      {"SELECT id FROM t WHERE name=X'7768657265'", ""},  // a blob literal stays as written
      {"SELECT id FROM t WHERE name='nobody'", ""},
  };
  for (int round = 0; round < 2; ++round) {  // the second round runs the remembered statements
    for (const auto& k : cases) {
      auto rs = c->Execute(k.sql);
      std::string ids;
      for (; !rs->Eof(); rs->MoveNext()) ids += (ids.empty() ? "" : ",") + toText(rs->Field(0));
      EXPECT_EQ(ids, k.expected) << k.sql;
    }
  }
  // A column named by a literal keeps its name; a statement after ";" is still refused.
  EXPECT_EQ(c->Execute("SELECT 'x' AS label, 'y' FROM t WHERE name='where'")->FieldName(1), "'y'");
  EXPECT_THROW(c->Execute("SELECT id FROM t WHERE name='a'; DELETE FROM t"), DbError);
  EXPECT_THROW(c->Execute("SELECT id FROM t WHERE name='unterminated"), DbError);
  EXPECT_EQ(toLong(c->Execute("SELECT count(*) FROM t")->Field(0)), 3);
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

// A closed PostgreSQL connection stays open for the next Open of the same string on the
// thread; the next user must get the same server session, reset to how a new one starts.
TEST(Connection, ReopenedPostgresConnectionStartsClean) {
  auto& server = tv::test::PgServer::shared();
  std::string cs = server.createDatabase("pool");
  connect(cs)->Execute("CREATE TABLE t (a integer)");
  auto session = [](Connection& c) { return toLong(c.Execute("SELECT pg_backend_pid()")->Field(0)); };
  auto rows = [](Connection& c) { return toLong(c.Execute("SELECT count(*) FROM t")->Field(0)); };

  int64_t pid = 0;
  {
    auto c = connect(cs);
    pid = session(*c);
    c->Execute("SET application_name = 'left behind'");
    c->Execute("CREATE TEMP TABLE scratch (x integer)");
    c->BeginTrans();
    c->ExecuteParams("INSERT INTO t (a) VALUES (?)", {Variant(int32_t(1))});
  }
  {
    auto c = connect(cs);
    EXPECT_EQ(session(*c), pid);
    EXPECT_EQ(rows(*c), 0);  // the open transaction was rolled back, not committed
    EXPECT_EQ(toText(c->Execute("SHOW application_name")->Field(0)), "");
    EXPECT_EQ(toText(c->Execute("SHOW client_encoding")->Field(0)), "UTF8");
    EXPECT_THROW(c->Execute("SELECT x FROM scratch"), DbError);
    // A transaction broken by a failed statement is left behind too.
    c->BeginTrans();
    EXPECT_THROW(c->Execute("SELECT nothing FROM t"), DbError);
  }
  auto c = connect(cs);
  EXPECT_EQ(session(*c), pid);
  c->BeginTrans();
  c->ExecuteParams("INSERT INTO t (a) VALUES (?)", {Variant(int32_t(2))});
  c->CommitTrans();
  EXPECT_EQ(rows(*c), 1);
  c->Close();

  // The idle session is ended by the server; the next Open connects afresh.
  auto admin = connect(server.connectionString());
  admin->Execute("SELECT pg_terminate_backend(" + std::to_string(pid) + ")");
  for (int i = 0; i < 1000 && toLong(admin->Execute("SELECT count(*) FROM pg_stat_activity WHERE pid = " +
                                                  std::to_string(pid))->Field(0)) > 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  auto fresh = connect(cs);
  EXPECT_NE(session(*fresh), pid);
  EXPECT_EQ(rows(*fresh), 1);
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
