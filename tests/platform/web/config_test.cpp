// The site configuration: defaults, the shipped host pages, relative connection strings,
// and errors that name the key at fault.
#include "platform/web/config.h"

#include <gtest/gtest.h>

#include "platform/automation/convert.h"

namespace tv::web {
namespace {

TEST(Config, ShippedConfigurationParsesWithItsHostPages) {
  SiteConfig c = parseConfig(defaultConfigText(), "/srv/site");
  EXPECT_EQ(c.listenHost, "127.0.0.1");
  EXPECT_EQ(c.listenPort, 8080);
  EXPECT_EQ(c.siteRoot, "/srv/site/site");
  EXPECT_EQ(c.dataFolder, "/srv/site/data");
  EXPECT_EQ(c.collectionDb, "sqlite:/srv/site/data/collection.db");
  EXPECT_EQ(c.siteDb, "sqlite:/srv/site/data/site.db");
  const HostPage* news = c.findPage("/admin/admin_articlegather.asp");
  ASSERT_NE(news, nullptr);
  EXPECT_EQ(news->progid, "Tolvamer.NewsCollection");
  EXPECT_EQ(news->methods, (std::vector<std::string>{"ReadNewsConfig", "ShowCollection"}));
  ASSERT_EQ(news->properties.size(), 4u);
  EXPECT_EQ(news->properties[0].first, "ConnString");
  EXPECT_EQ(toText(news->properties[0].second), "sqlite:/srv/site/data/collection.db");
  EXPECT_EQ(toText(news->properties[1].second), "sqlite:/srv/site/data/site.db");
  EXPECT_NE(c.findPage("/admin/admin_SoftGather.asp"), nullptr);
  EXPECT_NE(c.findPage("/admin/Admin_FlashGather.asp"), nullptr);
}

TEST(Config, EmptyConfigurationTakesTheDefaults) {
  SiteConfig c = parseConfig("", "/s");
  EXPECT_EQ(c.url(), "http://127.0.0.1:8080/");
  EXPECT_EQ(c.threads, 256);
  EXPECT_EQ(c.passwordFile, "/s/data/admins");
  EXPECT_TRUE(c.pages.empty());
}

struct ConnCase {
  const char* name;
  const char* in;
  const char* out;
};

class ConnectionStrings : public ::testing::TestWithParam<ConnCase> {};

TEST_P(ConnectionStrings, RelativeSqliteFilesBecomeAbsolute) {
  EXPECT_EQ(absoluteConnectionString(GetParam().in, "/srv/site"), GetParam().out);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConnectionStrings,
    ::testing::Values(ConnCase{"SqlitePrefix", "sqlite:data/a.db", "sqlite:/srv/site/data/a.db"},
                      ConnCase{"SqliteAbsolute", "sqlite:/var/a.db", "sqlite:/var/a.db"},
                      ConnCase{"BareFile", "../other/a.db", "/srv/other/a.db"},
                      ConnCase{"AdoStyle", "Provider=x;Data Source=data/a.mdb;Mode=3",
                               "Provider=x;Data Source=/srv/site/data/a.mdb;Mode=3"},
                      ConnCase{"PostgresUrl", "postgresql://u@127.0.0.1/db", "postgresql://u@127.0.0.1/db"},
                      ConnCase{"LibpqKeywords", "host=127.0.0.1 dbname=site", "host=127.0.0.1 dbname=site"}),
    [](const auto& info) { return std::string(info.param.name); });

struct BadCase {
  const char* name;
  const char* text;
  const char* key;  // must appear in the message
};

class BadConfig : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadConfig, MessageNamesTheKey) {
  try {
    parseConfig(GetParam().text, "/s");
    FAIL() << "accepted";
  } catch (const ConfigError& e) {
    EXPECT_NE(std::string(e.what()).find(GetParam().key), std::string::npos) << e.what();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadConfig,
    ::testing::Values(BadCase{"UnknownKey", "lisen = \"1\"", "'lisen'"},
                      BadCase{"ListenNotAnAddress", "listen = \"localhost\"", "'listen'"},
                      BadCase{"PortTooLarge", "listen = \"127.0.0.1:70000\"", "'listen'"},
                      BadCase{"ThreadsNotANumber", "threads = \"8\"", "'threads'"},
                      BadCase{"ThreadsZero", "threads = 0", "'threads'"},
                      BadCase{"UnknownDatabaseKey", "[database]\nsite2 = \"x\"", "'database.site2'"},
                      BadCase{"PageWithoutProgID", "[[page]]\npath = \"/a.asp\"\nmethods = [\"X\"]", "'page[0].progid'"},
                      BadCase{"PageWithoutMethods", "[[page]]\npath = \"/a.asp\"\nprogid = \"A.B\"", "'page[0].methods'"},
                      BadCase{"PagePathClimbs", "[[page]]\npath = \"/../a.asp\"\nprogid = \"A.B\"\nmethods = [\"X\"]",
                              "'page[0].path'"},
                      BadCase{"PageRepeated",
                              "[[page]]\npath = \"/a.asp\"\nprogid = \"A.B\"\nmethods = [\"X\"]\n"
                              "[[page]]\npath = \"/A.asp\"\nprogid = \"A.B\"\nmethods = [\"X\"]",
                              "'page[1].path'"},
                      BadCase{"NotToml", "listen = ", "line 1"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tv::web
