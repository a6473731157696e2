// tolvamer init's arguments: a folder, and the two options that put the databases on
// PostgreSQL; anything else is refused with the usage before anything is made.
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <sstream>

#include "app/commands.h"
#include "platform/automation/convert.h"
#include "platform/db/db.h"
#include "platform/web/config.h"
#include "support/pg_server.h"
#include "support/temp_folder.h"

namespace tv::app {
namespace {

namespace fs = std::filesystem;

// runInit with its standard output and error kept for the test.
struct InitRun {
  int status;
  std::string out, err;
};
InitRun init(const CommandArgs& args) {
  std::ostringstream out, err;
  std::streambuf* savedOut = std::cout.rdbuf(out.rdbuf());
  std::streambuf* savedErr = std::cerr.rdbuf(err.rdbuf());
  int status = runInit(args);
  std::cout.rdbuf(savedOut);
  std::cerr.rdbuf(savedErr);
  return {status, out.str(), err.str()};
}

TEST(Init, UnknownArgumentsAreRefusedWithTheUsage) {
  test::TempFolder tmp;
  struct Case {
    const char* name;
    CommandArgs args;
  } cases[] = {
      {"two folders", {tmp / "a", tmp / "b"}},
      {"unknown option", {tmp / "a", "--database=x"}},
      {"option without its value", {tmp / "a", "--site-db"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    InitRun run = init(c.args);
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("usage: tolvamer init [DIR] [--collection-db=CONN] [--site-db=CONN]"), std::string::npos)
        << run.err;
    EXPECT_FALSE(fs::exists(tmp / "a"));
  }
}

TEST(Init, TheDatabaseOptionsPutTheSiteAndItsDemoItemOnPostgreSQL) {
  if (!test::PgServer::available()) GTEST_SKIP() << "the PostgreSQL server programs are not installed (scripts/deps installs them)";
  auto& pg = test::PgServer::shared();
  const std::string collection = pg.createDatabase("collection"), site = pg.createDatabase("site");
  test::TempFolder tmp;
  InitRun run = init({"--site-db=" + site, tmp / "site", "--collection-db=" + collection});
  ASSERT_EQ(run.status, 0) << run.err;

  web::SiteConfig config = web::loadConfig(tmp / "site");
  EXPECT_EQ(config.collectionDb, collection);
  EXPECT_EQ(config.siteDb, site);
  EXPECT_EQ(toText(db::connect(collection)->Execute("SELECT ItemName FROM QX_NewsItem")->Field(0)), "演示：本地新闻站");
  EXPECT_NE(run.out.find("Demo item:     1"), std::string::npos) << run.out;
}

}  // namespace
}  // namespace tv::app
