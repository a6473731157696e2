// tolvamer init's arguments: a folder, the address to serve at, and the two options that put
// the databases on PostgreSQL; anything else is refused, with a pointer to the usage, before anything is made.
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <sstream>

#include "app/classes.h"
#include "app/collect/collect_command.h"
#include "app/commands.h"
#include "platform/automation/convert.h"
#include "platform/db/db.h"
#include "platform/web/config.h"
#include "support/free_port.h"
#include "support/pg_server.h"
#include "support/serve_process.h"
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

TEST(Init, UnknownArgumentsAreRefusedWithAPointerToTheUsage) {
  test::TempFolder tmp;
  struct Case {
    const char* name;
    CommandArgs args;
  } cases[] = {
      {"two folders", {tmp / "a", tmp / "b"}},
      {"unknown option", {tmp / "a", "--database=x"}},
      {"option without its value", {tmp / "a", "--site-db"}},
      {"listen address without a port", {tmp / "a", "--listen", "127.0.0.1:"}},
      {"listen on any port", {tmp / "a", "--listen=127.0.0.1:0"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    InitRun run = init(c.args);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err.rfind("tolvamer init: ", 0), 0u) << run.err;
    EXPECT_TRUE(run.err.ends_with("\n(tolvamer init --help says more)\n")) << run.err;
    EXPECT_EQ(run.err.find("usage:"), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(tmp / "a"));
  }
}

// A new administrator whose 8080 is taken: init on another port, serve, and the demo item
// collects from the address init gave it; a finished run leaves no lock file behind. serve's
// own --listen moves the server without touching the file.
TEST(Init, ListenSetsWhereTheSiteIsServedAndWhereTheDemoItemCollects) {
  registerAllClasses();
  test::TempFolder tmp;
  const std::string dir = tmp / "site";
  const std::string port = std::to_string(test::freeLoopbackPort());
  InitRun run = init({dir, "--listen", "127.0.0.1:" + port});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("collecting http://127.0.0.1:" + port + "/demo/news/"), std::string::npos) << run.out;
  {
    test::ServeProcess serve(TOLVAMER_EXE, dir, tmp / "serve.log");
    ASSERT_EQ(serve.base(), "http://127.0.0.1:" + port) << serve.log();
    std::ostringstream out, err;
    CollectIo io;
    io.out = &out;
    io.err = &err;
    io.sleepMs = [](int) {};
    EXPECT_EQ(runCollectWith({dir, "--item", "1"}, io), 0) << err.str();
    EXPECT_NE(out.str().find("8 of 8 pages handled, 8 collected"), std::string::npos) << out.str();
  }
  for (const auto& entry : fs::directory_iterator(web::loadConfig(dir).dataFolder))
    EXPECT_NE(entry.path().extension(), ".lock") << entry.path();

  const std::string other = std::to_string(test::freeLoopbackPort());
  test::ServeProcess moved(TOLVAMER_EXE, dir, tmp / "moved.log", {"--listen", "127.0.0.1:" + other});
  EXPECT_EQ(moved.base(), "http://127.0.0.1:" + other) << moved.log();
  EXPECT_EQ(web::loadConfig(dir).listenPort, std::stoi(port));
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
