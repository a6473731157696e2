// The web host over loopback: sign-in, the guard on admin URLs, host pages called by ProgID
// and member names, what a page guard keeps, streamed output, redirects, static files and
// refused downloads.
#include "platform/web/server.h"

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "platform/automation/convert.h"
#include "platform/automation/registry.h"
#include "platform/web/accounts.h"

namespace tv::web {
namespace {

namespace fs = std::filesystem;

// ---- a small class for host pages ---------------------------------------------------------

struct Latch {
  std::mutex m;
  std::condition_variable cv;
  bool open = false;
  void release() {
    std::lock_guard l(m);
    open = true;
    cv.notify_all();
  }
  // Waits until released; gives up after a while so a broken host cannot hang the test.
  bool wait() {
    std::unique_lock l(m);
    return cv.wait_for(l, std::chrono::seconds(20), [&] { return open; });
  }
};
Latch gFirstPartSeen;
std::atomic<bool> gGuardReleased{false};

class Greeter : public AutomationObject<Greeter> {
 public:
  static constexpr std::string_view kClassName = "Greeter";
  std::string greeting, calls;
  static const MemberTable<Greeter>& members() {
    static const MemberTable<Greeter> t = [] {
      MemberTable<Greeter> t;
      t.let("Greeting", [](Greeter& g, const Variant& v) { g.greeting = toText(v); });
      t.method("Prepare", 0, 0, [](Greeter& g, Args&) {
        g.calls += "Prepare;";
        return Variant();
      });
      t.method("Show", 0, 0, [](Greeter& g, Args&) {
        auto& p = page::currentPage();
        p.response->Write("<p id=out>" + g.calls + g.greeting + " " + p.request->Item("who") + " as " +
                          toText(p.session->Get("AdminName")) + "</p>");
        return Variant();
      });
      t.method("Stream", 0, 0, [](Greeter&, Args&) {
        auto& r = *page::currentPage().response;
        r.Write("part1");
        r.Flush();
        gFirstPartSeen.wait();
        r.Write("part2");
        return Variant();
      });
      t.method("Jump", 0, 0, [](Greeter&, Args&) -> Variant {
        auto& r = *page::currentPage().response;
        r.Write("dropped");
        r.Redirect("/admin/next.html");
        return Variant();
      });
      t.method("Fail", 0, 0, [](Greeter&, Args&) -> Variant { throw std::runtime_error("boom"); });
      return t;
    }();
    return t;
  }
};

// ---- a tiny HTTP client ----------------------------------------------------------------------

struct Reply {
  long status = 0;
  std::string body, type, location, setCookie;
};

class Client {
 public:
  Client() : curl_(curl_easy_init()) {
    curl_easy_setopt(curl_, CURLOPT_COOKIEFILE, "");  // keep cookies between requests
    curl_easy_setopt(curl_, CURLOPT_TIMEOUT, 60L);
  }
  ~Client() { curl_easy_cleanup(curl_); }

  Reply get(const std::string& url) { return perform(url, nullptr); }
  Reply post(const std::string& url, const std::string& body) { return perform(url, &body); }
  // Called with each piece of the body as it arrives.
  std::function<void(std::string_view)> onData;

 private:
  static size_t write(char* p, size_t, size_t n, void* self) {
    auto* c = static_cast<Client*>(self);
    c->reply_.body.append(p, n);
    if (c->onData) c->onData(std::string_view(p, n));
    return n;
  }
  static size_t header(char* p, size_t, size_t n, void* self) {
    auto* c = static_cast<Client*>(self);
    std::string line(p, n);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    auto take = [&](const char* name, std::string& into) {
      size_t len = std::strlen(name);
      if (line.size() > len && strncasecmp(line.c_str(), name, len) == 0) into = line.substr(len);
    };
    take("Location: ", c->reply_.location);
    take("Set-Cookie: ", c->reply_.setCookie);
    return n;
  }
  Reply perform(const std::string& url, const std::string* body) {
    reply_ = Reply{};
    curl_easy_setopt(curl_, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, &Client::write);
    curl_easy_setopt(curl_, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(curl_, CURLOPT_HEADERFUNCTION, &Client::header);
    curl_easy_setopt(curl_, CURLOPT_HEADERDATA, this);
    if (body) {
      curl_easy_setopt(curl_, CURLOPT_POSTFIELDS, body->c_str());
    } else {
      curl_easy_setopt(curl_, CURLOPT_HTTPGET, 1L);
    }
    CURLcode rc = curl_easy_perform(curl_);
    EXPECT_EQ(rc, CURLE_OK) << curl_easy_strerror(rc);
    curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &reply_.status);
    char* type = nullptr;
    curl_easy_getinfo(curl_, CURLINFO_CONTENT_TYPE, &type);
    reply_.type = type ? type : "";
    return reply_;
  }
  CURL* curl_;
  Reply reply_;
};

// ---- the site under test ------------------------------------------------------------------------

void writeFile(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

class WebHostTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    registerProgID("Test.Greeter", [] { return std::make_shared<Greeter>(); });
    folder_ = fs::temp_directory_path() / ("tv_web_test_" + std::to_string(::getpid()));
    fs::remove_all(folder_);
    writeFile(folder_ / "site/admin/index.html", "<!DOCTYPE html><title>index</title>");
    writeFile(folder_ / "site/admin/style.css", "body{}");
    writeFile(folder_ / "site/admin/include/showpage.js", "function ShowListPage(){}");
    writeFile(folder_ / "site/admin/images/plus.gif", "GIF89a");
    writeFile(folder_ / "site/admin/next.html", "next");
    writeFile(folder_ / "site/admin/tmpNewslist3.dat", "http://example.com/a");
    writeFile(folder_ / "site/tolvamer.toml", "listen = \"x\"");
    writeFile(folder_ / "site/public/site.db", "SQLite format 3");
    writeFile(folder_ / "site/public/page.html", "<p>public</p>");
    writeFile(folder_ / "site/public/.hidden", "secret");
    AccountFile accounts;
    accounts.setPassword("admin", "right-password");
    fs::create_directories(folder_ / "data");
    accounts.save((folder_ / "data/admins").string());

    std::string config = R"(
listen = "127.0.0.1:0"
threads = 4
[[page]]
path = "/admin/greet.asp"
progid = "Test.Greeter"
methods = ["Prepare", "Show"]
[page.properties]
Greeting = "hello"
[[page]]
path = "/admin/stream.asp"
progid = "Test.Greeter"
methods = ["Stream"]
[[page]]
path = "/admin/jump.asp"
progid = "Test.Greeter"
methods = ["Jump"]
[[page]]
path = "/admin/fail.asp"
progid = "Test.Greeter"
methods = ["Fail"]
[[page]]
path = "/admin/missing.asp"
progid = "Test.NotRegistered"
methods = ["Show"]
[[page]]
path = "/admin/guarded.asp"
progid = "Test.Greeter"
methods = ["Show"]
[[page]]
path = "/admin/busy.asp"
title = "忙"
progid = "Test.Greeter"
methods = ["Show"]
)";
    host_ = new WebHost(parseConfig(config, folder_.string()), std::make_shared<page::ApplicationStore>());
    // The guarded page keeps something whose release takes a while, so a release after the
    // answer would be seen.
    host_->setPageGuard([](const HostPage& page, const page::Request&, std::string& refusal) -> std::shared_ptr<void> {
      if (page.path == "/admin/busy.asp") refusal = "busy <now>";
      if (page.path != "/admin/guarded.asp") return nullptr;
      return std::shared_ptr<void>(new int(0), [](int* p) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        gGuardReleased = true;
        delete p;
      });
    });
    host_->start();
  }
  static void TearDownTestSuite() {
    host_->stop();
    delete host_;
    fs::remove_all(folder_);
  }
  static std::string url(const std::string& path) { return "http://127.0.0.1:" + std::to_string(host_->port()) + path; }
  static void signIn(Client& c) {
    Reply r = c.post(url("/admin/login"), "name=admin&password=right-password&return=%2Fadmin%2F");
    ASSERT_EQ(r.status, 303);
  }

  static fs::path folder_;
  static WebHost* host_;
};
fs::path WebHostTest::folder_;
WebHost* WebHostTest::host_ = nullptr;

TEST_F(WebHostTest, SignInWithTheRightPasswordSetsAStrictHttpOnlyCookie) {
  Client c;
  Reply r = c.post(url("/admin/login"), "name=admin&password=right-password&return=%2Fadmin%2Fgreet.asp%3Fwho%3Dx");
  EXPECT_EQ(r.status, 303);
  EXPECT_EQ(r.location, "/admin/greet.asp?who=x");
  EXPECT_NE(r.setCookie.find("tolvamer_sid="), std::string::npos);
  EXPECT_NE(r.setCookie.find("HttpOnly"), std::string::npos);
  EXPECT_NE(r.setCookie.find("SameSite=Strict"), std::string::npos);
  Reply index = c.get(url("/admin/"));
  EXPECT_EQ(index.status, 200);
  EXPECT_EQ(index.body, "<!DOCTYPE html><title>index</title>");
}

TEST_F(WebHostTest, WrongPasswordOrUnknownNameIsRefused) {
  for (const char* body : {"name=admin&password=wrong", "name=nobody&password=right-password"}) {
    Client c;
    Reply r = c.post(url("/admin/login"), body);
    EXPECT_EQ(r.status, 401) << body;
    EXPECT_EQ(r.setCookie, "") << body;
    EXPECT_NE(r.body.find("用户名或密码错误"), std::string::npos);
    EXPECT_EQ(c.get(url("/admin/")).status, 302) << body;
  }
}

TEST_F(WebHostTest, AdminUrlsWithoutASessionLeadToSignIn) {
  Client c;
  for (const char* path : {"/admin/", "/admin/greet.asp?who=x", "/admin/style.css", "/ADMIN/Greet.asp"}) {
    Reply r = c.get(url(path));
    EXPECT_EQ(r.status, 302) << path;
    EXPECT_EQ(r.location.rfind("/admin/login?return=", 0), 0u) << path << " -> " << r.location;
  }
  EXPECT_EQ(c.get(url("/admin/greet.asp?who=x")).location, "/admin/login?return=%2Fadmin%2Fgreet%2Easp%3Fwho%3Dx");
}

TEST_F(WebHostTest, ReturnAfterSignInOnlyToALocalPath) {
  Client c;
  for (const char* back : {"http%3A%2F%2Fevil.example%2F", "%2F%2Fevil.example%2F", "%2F%5Cevil.example"}) {
    Reply r = c.post(url("/admin/login"), std::string("name=admin&password=right-password&return=") + back);
    EXPECT_EQ(r.location, "/admin/") << back;
  }
}

TEST_F(WebHostTest, SignOutEndsTheSession) {
  Client c;
  signIn(c);
  EXPECT_EQ(c.get(url("/admin/")).status, 200);
  EXPECT_EQ(c.get(url("/admin/logout")).status, 303);
  EXPECT_EQ(c.get(url("/admin/")).status, 302);
}

TEST_F(WebHostTest, HostPageCreatesTheClassByProgIDAndCallsItsMembersByName) {
  Client c;
  signIn(c);
  Reply r = c.get(url("/admin/greet.asp?who=%E7%AE%A1%E7%90%86"));
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.type, "text/html; charset=utf-8");
  EXPECT_NE(r.body.find("<p id=out>Prepare;hello 管理 as admin</p>"), std::string::npos) << r.body;
  // A posted form reaches Request(key) too.
  Reply posted = c.post(url("/admin/greet.asp"), "who=form+value");
  EXPECT_NE(posted.body.find("hello form value as admin"), std::string::npos);
}

TEST_F(WebHostTest, StreamedPageSendsItsFirstPartBeforeItsEnd) {
  Client c;
  signIn(c);
  bool firstAloneSeen = false;
  std::string seen;
  c.onData = [&](std::string_view piece) {
    seen += piece;
    if (seen.find("part1") != std::string::npos && seen.find("part2") == std::string::npos && !firstAloneSeen) {
      firstAloneSeen = true;
      gFirstPartSeen.release();
    }
  };
  Reply r = c.get(url("/admin/stream.asp"));
  EXPECT_EQ(r.status, 200);
  EXPECT_TRUE(firstAloneSeen);
  EXPECT_NE(r.body.find("part1part2"), std::string::npos);
}

TEST_F(WebHostTest, WhatThePageGuardKeepsIsReleasedBeforeTheAnswerIsComplete) {
  Client c;
  signIn(c);
  gGuardReleased = false;
  Reply r = c.get(url("/admin/guarded.asp?who=x"));
  EXPECT_EQ(r.status, 200);
  EXPECT_NE(r.body.find("<p id=out>"), std::string::npos) << r.body;
  EXPECT_TRUE(gGuardReleased) << "a request following this page at once would find the lock still held";
}

TEST_F(WebHostTest, RedirectBeforeAnyFlushAnswersWithALocation) {
  Client c;
  signIn(c);
  Reply r = c.get(url("/admin/jump.asp"));
  EXPECT_EQ(r.status, 302);
  EXPECT_EQ(r.location, "/admin/next.html");
  EXPECT_EQ(r.body.find("dropped"), std::string::npos);
}

TEST_F(WebHostTest, FailingOrMissingClassGivesAnErrorPageNotACrash) {
  Client c;
  signIn(c);
  Reply failed = c.get(url("/admin/fail.asp"));
  EXPECT_EQ(failed.status, 500);
  EXPECT_NE(failed.body.find("boom"), std::string::npos);
  Reply missing = c.get(url("/admin/missing.asp"));
  EXPECT_EQ(missing.status, 501);
  EXPECT_NE(missing.body.find("Test.NotRegistered"), std::string::npos);
  EXPECT_NE(missing.body.find("<a href=\"/admin/\">返回管理首页</a>"), std::string::npos) << missing.body;
  EXPECT_EQ(c.get(url("/admin/")).status, 200);  // still serving
}

TEST_F(WebHostTest, ARefusedRequestLinksBackToThePagesList) {
  Client c;
  signIn(c);
  const struct {
    const char* query;
    const char* link;
  } rows[] = {
      {"?action=begin&ItemID=2&ChannelID=3", "<a href=\"/admin/busy.asp?ChannelID=3\">返回项目列表</a>"},
      {"?action=begin&ItemID=2&ChannelID=3%22x", "<a href=\"/admin/busy.asp\">返回项目列表</a>"},
  };
  for (const auto& row : rows) {
    Reply r = c.get(url(std::string("/admin/busy.asp") + row.query));
    EXPECT_EQ(r.status, 409);
    EXPECT_NE(r.body.find("busy &lt;now&gt;"), std::string::npos) << r.body;
    EXPECT_NE(r.body.find(row.link), std::string::npos) << r.body;
  }
}

TEST_F(WebHostTest, PageListSaysWhichPagesThisBuildCanServe) {
  Client anonymous;
  EXPECT_EQ(anonymous.get(url("/admin/pages.json")).status, 302);  // signed-in administrators only
  Client c;
  signIn(c);
  Reply r = c.get(url("/admin/pages.json"));
  EXPECT_EQ(r.status, 200);
  EXPECT_NE(r.body.find("{\"available\":true,\"path\":\"/admin/greet.asp\""), std::string::npos) << r.body;
  EXPECT_NE(r.body.find("{\"available\":false,\"path\":\"/admin/missing.asp\""), std::string::npos) << r.body;
}

struct StaticCase {
  const char* name;
  const char* path;
  long status;
  const char* type;
};

class StaticFiles : public WebHostTest, public ::testing::WithParamInterface<StaticCase> {};

TEST_P(StaticFiles, ServedWithTheirTypeOrRefused) {
  Client c;
  signIn(c);
  Reply r = c.get(url(GetParam().path));
  EXPECT_EQ(r.status, GetParam().status) << r.body;
  if (GetParam().status == 200) {
    EXPECT_EQ(r.type, GetParam().type);
  } else {
    EXPECT_EQ(r.body.find("http://example.com/a"), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StaticFiles,
    ::testing::Values(StaticCase{"Stylesheet", "/admin/style.css", 200, "text/css; charset=utf-8"},
                      StaticCase{"Script", "/admin/include/showpage.js", 200, "text/javascript; charset=utf-8"},
                      StaticCase{"Image", "/admin/images/plus.gif", 200, "image/gif"},
                      StaticCase{"PublicPage", "/public/page.html", 200, "text/html; charset=utf-8"},
                      StaticCase{"RunListFile", "/admin/tmpNewslist3.dat", 403, ""},
                      StaticCase{"Configuration", "/tolvamer.toml", 403, ""},
                      StaticCase{"Database", "/public/site.db", 403, ""},
                      StaticCase{"Dotfile", "/public/.hidden", 403, ""},
                      StaticCase{"AccountFileOutsideRoot", "/../data/admins", 404, ""},
                      StaticCase{"EncodedClimb", "/public/%2e%2e/%2e%2e/data/admins", 404, ""},
                      StaticCase{"Missing", "/public/none.html", 404, ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tv::web
