// The site configuration: defaults, the shipped host pages, relative connection strings,
// and errors that name the key at fault.
#include "platform/web/config.h"

#include <gtest/gtest.h>

#include "platform/automation/convert.h"
#include "platform/text/strings.h"

namespace tv::web {
namespace {

TEST(Config, ShippedConfigurationParsesWithItsHostPages) {
  auto kindPage = [](std::string path, std::string progid, std::string title, std::string read, std::string file) {
    return DefaultHostPage{std::move(path), std::move(progid), std::move(title), {std::move(read), "ShowCollection"},
                           {{"ConnString", "\"${collection}\""}, {"DBConnstr", "\"${site}\""}, {"SqlDataBase", "0"},
                            {"ScriptFileName", "\"" + file + "\""}}};
  };
  const std::vector<DefaultHostPage> pages{
      kindPage("/admin/Admin_ArticleGather.asp", "Tolvamer.NewsCollection", "文章采集", "ReadNewsConfig",
               "Admin_ArticleGather.asp"),
      kindPage("/admin/admin_SoftGather.asp", "Tolvamer.SoftCollection", "软件采集", "ReadSoftConfig",
               "admin_SoftGather.asp"),
      kindPage("/admin/Admin_FlashGather.asp", "Tolvamer.FlashCollection", "动画采集", "ReadFlashConfig",
               "Admin_FlashGather.asp")};
  SiteConfig c = parseConfig(defaultConfigText(pages), "/srv/site");
  EXPECT_EQ(c.listenHost, "127.0.0.1");
  EXPECT_EQ(c.listenPort, 8080);
  EXPECT_EQ(c.siteRoot, "/srv/site/site");
  EXPECT_EQ(c.dataFolder, "/srv/site/data");
  EXPECT_EQ(c.workFolder, "/srv/site/work");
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
  EXPECT_EQ(news->title, "文章采集");
  ASSERT_NE(c.findPage("/admin/admin_SoftGather.asp"), nullptr);
  EXPECT_EQ(c.findPage("/admin/admin_SoftGather.asp")->methods[0], "ReadSoftConfig");
  EXPECT_NE(c.findPage("/admin/Admin_FlashGather.asp"), nullptr);
}

TEST(Config, EmptyConfigurationTakesTheDefaults) {
  SiteConfig c = parseConfig("", "/s");
  EXPECT_EQ(c.url(), "http://127.0.0.1:8080/");
  EXPECT_EQ(c.threads, 256);
  EXPECT_EQ(c.passwordFile, "/s/data/admins");
  EXPECT_TRUE(c.pages.empty());
  EXPECT_FALSE(c.secureCookie);
  EXPECT_TRUE(parseConfig("[web]\nsecure_cookie = true", "/s").secureCookie);
  EXPECT_EQ(c.fetch.connectTimeoutMs, 15000);
  EXPECT_EQ(c.fetch.lowSpeedTimeoutMs, 30000);
  EXPECT_EQ(c.fetch.maxStreamBytes, 2ull << 30);
}

// The folder's format: 1 when the key is missing (folders of the first builds), the number
// written otherwise, the current one in what init writes; a newer one is refused with the
// reason, before any key the newer build may have added is judged.
TEST(Config, TheFormatIsReadAndANewerOneRefused) {
  const std::string newer = std::to_string(kSiteFormat + 1);
  struct Case {
    const char* name;
    std::string text;
    int format;           // 0: refused
    const char* message;  // part of the refusal
  } cases[] = {
      {"none written", "listen = \"127.0.0.1:8080\"\n", 1, ""},
      {"this build's", "format = " + std::to_string(kSiteFormat) + "\n", kSiteFormat, ""},
      {"what init writes", defaultConfigText({}), kSiteFormat, ""},
      {"a newer one", "format = " + newer + "\nsome_new_key = 1\n", 0, "newer than this program"},
      {"not a number", "format = \"2\"\n", 0, "configuration key 'format': must be a whole number"},
      {"zero", "format = 0\n", 0, "configuration key 'format': must be between 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.format) {
      EXPECT_EQ(parseConfig(c.text, "/s").format, c.format);
      continue;
    }
    try {
      parseConfig(c.text, "/s");
      ADD_FAILURE() << "not refused";
    } catch (const ConfigError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

// The connection limits the template documents: their defaults, and each one read.
TEST(Config, ConnectionLimitsAreRead) {
  SiteConfig d = parseConfig("", "/s");
  EXPECT_EQ(d.headerTimeoutMs, 5000);
  EXPECT_EQ(d.bodyTimeoutMs, 60000);
  EXPECT_EQ(d.idleTimeoutMs, 15000);
  EXPECT_EQ(d.connectionsPerAddress, 32);
  EXPECT_EQ(d.maxConnections, 16384);
  EXPECT_EQ(d.stopGraceMs, 30000);
  SiteConfig c = parseConfig(R"([connections]
header_seconds = 2
body_seconds = 20
idle_seconds = 40
per_address = 8
max_connections = 1000
stop_grace_seconds = 5
trusted_proxies = ["127.0.0.1", "::1"]
)",
                             "/s");
  EXPECT_EQ(c.headerTimeoutMs, 2000);
  EXPECT_EQ(c.bodyTimeoutMs, 20000);
  EXPECT_EQ(c.idleTimeoutMs, 40000);
  EXPECT_EQ(c.connectionsPerAddress, 8);
  EXPECT_EQ(c.maxConnections, 1000);
  EXPECT_EQ(c.stopGraceMs, 5000);
  EXPECT_EQ(c.trustedProxies, (std::vector<std::string>{"127.0.0.1", "::1"}));
  // The template a new site gets shows every one of them.
  const std::string text = defaultConfigText({});
  for (const char* key : {"header_seconds", "body_seconds", "idle_seconds", "per_address", "max_connections",
                          "stop_grace_seconds", "trusted_proxies"})
    EXPECT_NE(text.find(std::string("# ") + key + " ="), std::string::npos) << key;
}

TEST(Config, FetchLimitsAreRead) {
  SiteConfig c = parseConfig(
      "[fetch]\nconnect_timeout_ms = 2500\nlow_speed_timeout_ms = 120000\nmax_file_bytes = 10485760\n", "/s");
  EXPECT_EQ(c.fetch.connectTimeoutMs, 2500);
  EXPECT_EQ(c.fetch.lowSpeedTimeoutMs, 120000);
  EXPECT_EQ(c.fetch.maxStreamBytes, 10485760u);
  EXPECT_EQ(c.fetch.totalTimeoutMs, http::Settings{}.totalTimeoutMs);  // not configured here
  // One key alone leaves the others at their defaults.
  SiteConfig one = parseConfig("[fetch]\nmax_file_bytes = 4096\n", "/s");
  EXPECT_EQ(one.fetch.maxStreamBytes, 4096u);
  EXPECT_EQ(one.fetch.connectTimeoutMs, 15000);
  // The commented section of the shipped configuration shows the defaults.
  std::string shipped = defaultConfigText({});
  for (std::string line : {"[fetch]", "connect_timeout_ms", "low_speed_timeout_ms", "max_file_bytes", "retries",
                           "backoff_base_ms", "backoff_max_ms", "max_per_host"})
    shipped = text::Replace(shipped, "\n# " + line, "\n" + line);
  SiteConfig defaults = parseConfig(shipped, "/s");
  const http::Settings builtIn;
  EXPECT_EQ(defaults.fetch.connectTimeoutMs, builtIn.connectTimeoutMs);
  EXPECT_EQ(defaults.fetch.lowSpeedTimeoutMs, builtIn.lowSpeedTimeoutMs);
  EXPECT_EQ(defaults.fetch.maxStreamBytes, builtIn.maxStreamBytes);
  EXPECT_EQ(defaults.fetch.retries, builtIn.retries);
  EXPECT_EQ(defaults.fetch.backoffBaseMs, builtIn.backoffBaseMs);
  EXPECT_EQ(defaults.fetch.backoffMaxMs, builtIn.backoffMaxMs);
  EXPECT_EQ(defaults.fetch.maxPerHost, builtIn.maxPerHost);
  EXPECT_EQ(defaults.fetch.proxy, "");
}

TEST(Config, FileDeadlineAndLeastAverageAreRead) {
  SiteConfig c = parseConfig(
      "[fetch]\nfile_deadline_ms = 120000\nfile_deadline_bytes_per_second = 2048\nmin_average_bytes_per_second = 0\n",
      "/s");
  EXPECT_EQ(c.fetch.fileDeadlineMs, 120000);
  EXPECT_EQ(c.fetch.fileDeadlineBytesPerSecond, 2048u);
  EXPECT_EQ(c.fetch.minAverageBytesPerSecond, 0u);
  // The shipped configuration shows the defaults: ten minutes, 50 KB/s, 1 KB/s.
  std::string shipped = defaultConfigText({});
  for (std::string line :
       {"[fetch]", "file_deadline_ms", "file_deadline_bytes_per_second", "min_average_bytes_per_second"})
    shipped = text::Replace(shipped, "\n# " + line, "\n" + line);
  SiteConfig defaults = parseConfig(shipped, "/s");
  const http::Settings builtIn;
  EXPECT_EQ(builtIn.fileDeadlineMs, 600000);
  EXPECT_EQ(builtIn.fileDeadlineBytesPerSecond, 51200u);
  EXPECT_EQ(builtIn.minAverageBytesPerSecond, 1024u);
  EXPECT_EQ(defaults.fetch.fileDeadlineMs, builtIn.fileDeadlineMs);
  EXPECT_EQ(defaults.fetch.fileDeadlineBytesPerSecond, builtIn.fileDeadlineBytesPerSecond);
  EXPECT_EQ(defaults.fetch.minAverageBytesPerSecond, builtIn.minAverageBytesPerSecond);
  EXPECT_NE(shipped.find("\nfile_deadline_ms = 600000\n"), std::string::npos);
}

TEST(Config, RetriesHostLimitAndProxyAreRead) {
  SiteConfig c = parseConfig(
      "[fetch]\nretries = 0\nbackoff_base_ms = 5\nbackoff_max_ms = 50\nmax_per_host = 3\n"
      "proxy = \"http://user:pw@proxy.example:3128\"\n",
      "/s");
  EXPECT_EQ(c.fetch.retries, 0);
  EXPECT_EQ(c.fetch.backoffBaseMs, 5);
  EXPECT_EQ(c.fetch.backoffMaxMs, 50);
  EXPECT_EQ(c.fetch.maxPerHost, 3);
  EXPECT_EQ(c.fetch.proxy, "http://user:pw@proxy.example:3128");
  for (const char* proxy : {"proxy.example:3128", "socks5h://127.0.0.1:1080", "https://[::1]:8443"})
    EXPECT_EQ(parseConfig("[fetch]\nproxy = \"" + std::string(proxy) + "\"\n", "/s").fetch.proxy, proxy);
}

TEST(Config, RobotsAndContactAreRead) {
  const std::string agent = "tolvamer/" + std::string(kVersion);
  struct Row {
    const char* name;
    std::string text;
    bool obey;
    std::string userAgent;
  } rows[] = {
      {"no [fetch]: a new site obeys", "", true, agent},
      {"[fetch] without the key obeys", "[fetch]\nretries = 1\n", true, agent},
      {"obey", "[fetch]\nrobots = \"obey\"\n", true, agent},
      {"ignore", "[fetch]\nrobots = \"ignore\"\n", false, agent},
      {"contact named in the agent", "[fetch]\ncontact = \"mailto:web@example.org\"\n", true,
       agent + " (+mailto:web@example.org)"},
  };
  for (const auto& r : rows) {
    const SiteConfig c = parseConfig(r.text, "/s");
    EXPECT_EQ(c.fetch.obeyRobots, r.obey) << r.name;
    EXPECT_EQ(c.fetch.userAgent, r.userAgent) << r.name;
  }
  // The shipped configuration shows the defaults.
  std::string shipped = defaultConfigText({});
  for (std::string line : {"[fetch]", "robots"}) shipped = text::Replace(shipped, "\n# " + line, "\n" + line);
  EXPECT_TRUE(parseConfig(shipped, "/s").fetch.obeyRobots);
}

TEST(Config, ResumeWindowIsRead) {
  EXPECT_EQ(parseConfig("", "/s").resumeHours, 24);
  EXPECT_EQ(parseConfig("[collect]\nresume_hours = 0\n", "/s").resumeHours, 0);
  EXPECT_EQ(parseConfig("[collect]\nresume_hours = 72\n", "/s").resumeHours, 72);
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
    // A value may hold a password (a proxy's): messages name the key, never repeat it.
    EXPECT_EQ(std::string(e.what()).find("s3cret"), std::string::npos) << e.what();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadConfig,
    ::testing::Values(BadCase{"UnknownKey", "lisen = \"1\"", "'lisen'"},
                      BadCase{"WorkFolderServed", "work_folder = \"site/work\"", "'work_folder'"},
                      BadCase{"WorkFolderIsTheSiteRoot", "site_root = \"www\"\nwork_folder = \"www\"", "'work_folder'"},
                      BadCase{"ListenNotAnAddress", "listen = \"localhost\"", "'listen'"},
                      BadCase{"RobotsNeitherWord", "[fetch]\nrobots = \"yes\"", "'fetch.robots'"},
                      BadCase{"ContactBreaksTheHeader", "[fetch]\ncontact = \"a@b\\r\\nX-Evil: 1\"", "'fetch.contact'"},
                      BadCase{"ContactClosesTheComment", "[fetch]\ncontact = \"a@b) evil/1 (\"", "'fetch.contact'"},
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
                      BadCase{"UnknownDatabaseScheme", "[database]\ncollection = \"mysql://u@h/db\"", "'database.collection'"},
                      BadCase{"UnknownSiteScheme", "[database]\nsite = \"file:data/site.db\"", "'database.site'"},
                      BadCase{"SecureCookieNotABoolean", "[web]\nsecure_cookie = \"yes\"", "'web.secure_cookie'"},
                      BadCase{"UnknownWebKey", "[web]\nsecure = true", "'web.secure'"},
                      BadCase{"NotToml", "listen = ", "line 1"},
                      BadCase{"UnknownConnectionsKey", "[connections]\nkeepalive = 5", "'connections.keepalive'"},
                      BadCase{"IdleZero", "[connections]\nidle_seconds = 0", "'connections.idle_seconds'"},
                      BadCase{"MaxConnectionsTiny", "[connections]\nmax_connections = 1", "'connections.max_connections'"},
                      BadCase{"FetchNotATable", "fetch = 5", "'fetch'"},
                      BadCase{"UnknownFetchKey", "[fetch]\ntimeout = 5", "'fetch.timeout'"},
                      BadCase{"ConnectTimeoutText", "[fetch]\nconnect_timeout_ms = \"15s\"", "'fetch.connect_timeout_ms'"},
                      BadCase{"ConnectTimeoutZero", "[fetch]\nconnect_timeout_ms = 0", "'fetch.connect_timeout_ms'"},
                      BadCase{"LowSpeedTimeoutBelowASecond", "[fetch]\nlow_speed_timeout_ms = 500",
                              "'fetch.low_speed_timeout_ms'"},
                      BadCase{"LowSpeedTimeoutFraction", "[fetch]\nlow_speed_timeout_ms = 1.5e4",
                              "'fetch.low_speed_timeout_ms'"},
                      BadCase{"MaxFileBytesNegative", "[fetch]\nmax_file_bytes = -1", "'fetch.max_file_bytes'"},
                      BadCase{"MaxFileBytesHuge", "[fetch]\nmax_file_bytes = 9223372036854775807",
                              "'fetch.max_file_bytes'"},
                      BadCase{"RetriesNegative", "[fetch]\nretries = -1", "'fetch.retries'"},
                      BadCase{"ResumeHoursNegative", "[collect]\nresume_hours = -1", "'collect.resume_hours'"},
                      BadCase{"CollectUnknownKey", "[collect]\nresume = 1", "'collect.resume'"},
                      BadCase{"RetriesEndless", "[fetch]\nretries = 1000", "'fetch.retries'"},
                      BadCase{"BackoffText", "[fetch]\nbackoff_base_ms = \"1s\"", "'fetch.backoff_base_ms'"},
                      BadCase{"BackoffCapBelowBase", "[fetch]\nbackoff_base_ms = 2000\nbackoff_max_ms = 1000",
                              "'fetch.backoff_max_ms'"},
                      BadCase{"BackoffCapHuge", "[fetch]\nbackoff_max_ms = 86400000", "'fetch.backoff_max_ms'"},
                      BadCase{"PerHostZero", "[fetch]\nmax_per_host = 0", "'fetch.max_per_host'"},
                      BadCase{"ProxyEmpty", "[fetch]\nproxy = \"\"", "'fetch.proxy'"},
                      BadCase{"ProxyNotAText", "[fetch]\nproxy = 3128", "'fetch.proxy'"},
                      BadCase{"ProxyOtherScheme", "[fetch]\nproxy = \"ftp://user:s3cret@proxy.example\"", "'fetch.proxy'"},
                      BadCase{"ProxyNoHost", "[fetch]\nproxy = \"http://:3128\"", "'fetch.proxy'"},
                      BadCase{"FileDeadlineBelowASecond", "[fetch]\nfile_deadline_ms = 999", "'fetch.file_deadline_ms'"},
                      BadCase{"FileDeadlineText", "[fetch]\nfile_deadline_ms = \"10m\"", "'fetch.file_deadline_ms'"},
                      BadCase{"FileDeadlineRateZero", "[fetch]\nfile_deadline_bytes_per_second = 0",
                              "'fetch.file_deadline_bytes_per_second'"},
                      BadCase{"LeastAverageNegative", "[fetch]\nmin_average_bytes_per_second = -1",
                              "'fetch.min_average_bytes_per_second'"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tv::web
