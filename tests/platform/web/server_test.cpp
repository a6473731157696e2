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
#include <map>
#include <mutex>
#include <thread>

#include "platform/automation/convert.h"
#include "platform/automation/registry.h"
#include "platform/pagehost/form_data.h"
#include "platform/web/accounts.h"

namespace tv::web {
namespace {

namespace fs = std::filesystem;

// ---- a small class for host pages ---------------------------------------------------------

struct Latch {
  std::mutex m;
  std::condition_variable cv;
  // Once set, open is never cleared, so each global latch serves one use only; every later wait
  // returns at once.
  bool open = false;
  // Setting open under the mutex means a waiter cannot test the predicate, miss the change and
  // then sleep through the notify.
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
// The Stream page blocks here after flushing part1. The streaming test releases it once part1
// alone has reached the client, so part2 is written only after the flush is proven. If it never
// arrives, the 20 s wait lapses and the test then sees firstAloneSeen false.
Latch gFirstPartSeen;
// The Linger page releases gLingerEntered once "before " is written, which tells the stop test
// that a page is running. It then holds on gLingerGo until the test has checked that a late
// request was refused.
Latch gLingerEntered, gLingerGo;
// The deleter of the guarded page's keepsake sets this after a 200 ms sleep. The guard test clears
// it before its request and reads it once the reply is complete.
std::atomic<bool> gGuardReleased{false};

// An automation class registered in SetUpTestSuite as Test.Greeter. Host pages in the
// configuration name it by ProgID and call its members by the names in their methods arrays.
class Greeter : public AutomationObject<Greeter> {
 public:
  static constexpr std::string_view kClassName = "Greeter";
  // greeting is set through the Greeting property from [page.properties]. calls records Prepare,
  // so Show's output "Prepare;hello" proves the property was set and Prepare ran before Show.
  std::string greeting, calls;
  static const MemberTable<Greeter>& members() {
    // A function-local static built by an immediately invoked lambda: the language initialises it
    // once, even with several threads, and all instances share it.
    static const MemberTable<Greeter> t = [] {
      MemberTable<Greeter> t;
      t.let("Greeting", [](Greeter& g, const Variant& v) { g.greeting = toText(v); });
      t.method("Prepare", 0, 0, [](Greeter& g, Args&) {
        g.calls += "Prepare;";
        return Variant();
      });
      t.method("Show", 0, 0, [](Greeter& g, Args&) {
        auto& p = page::currentPage();
        // The line combines the recorded calls, the greeting, the who item (from the query string
        // or a posted form) and the session's AdminName. The tests expect that last value to read
        // "admin" after sign-in.
        p.response->Write("<p id=out>" + g.calls + g.greeting + " " + p.request->Item("who") + " as " +
                          toText(p.session->Get("AdminName")) + "</p>");
        return Variant();
      });
      t.method("Stream", 0, 0, [](Greeter&, Args&) {
        auto& r = *page::currentPage().response;
        r.Write("part1");
        // Flush sends part1 before the page ends; without it, the client would get both parts
        // together and the latch below would wait out its 20 s.
        r.Flush();
        gFirstPartSeen.wait();
        r.Write("part2");
        return Variant();
      });
      t.method("Linger", 0, 0, [](Greeter&, Args&) {
        auto& r = *page::currentPage().response;
        r.Write("before ");
        // Releasing only after "before " is written means the stop begins while the answer is half
        // built, which is the case the stop test needs.
        gLingerEntered.release();
        gLingerGo.wait();
        r.Write("after");
        return Variant();
      });
      t.method("Jump", 0, 0, [](Greeter&, Args&) -> Variant {
        auto& r = *page::currentPage().response;
        // This text is written before the redirect; the redirect test expects it to be absent from
        // the 302 answer.
        r.Write("dropped");
        r.Redirect("/admin/next.html");
        return Variant();
      });
      // The exception's message is expected back in a 500 page, and the host must keep serving
      // afterwards.
      t.method("Fail", 0, 0, [](Greeter&, Args&) -> Variant { throw std::runtime_error("boom"); });
      return t;
    }();
    return t;
  }
};

// ---- a tiny HTTP client ----------------------------------------------------------------------

struct Reply {
  // Stays 0 when the transfer failed and no response code was recorded.
  long status = 0;
  // location and setCookie are filled from the raw header lines. If a name repeats, the last line
  // wins.
  std::string body, type, location, setCookie;
  // header() lower-cases the names, so tests look up, for example, "content-range". A missing name
  // reads as an empty string through operator[].
  std::map<std::string, std::string> headers;  // lower-case names
};

class Client {
 public:
  Client() : curl_(curl_easy_init()) {
    // An empty file name turns on curl's cookie engine without reading any file. The sign-in
    // cookie then goes back on later requests of the same Client.
    curl_easy_setopt(curl_, CURLOPT_COOKIEFILE, "");  // keep cookies between requests
    // A host that hangs fails the request after 60 s instead of stalling the whole test run.
    curl_easy_setopt(curl_, CURLOPT_TIMEOUT, 60L);
  }
  ~Client() { curl_easy_cleanup(curl_); }

  Reply get(const std::string& url) { return perform(url, nullptr); }
  Reply post(const std::string& url, const std::string& body) { return perform(url, &body); }
  // Request headers sent with every request ("Origin: http://x").
  std::vector<std::string> sendHeaders;
  // Called with each piece of the body as it arrives.
  std::function<void(std::string_view)> onData;

 private:
  // libcurl passes a size of 1 for body data, so n is the byte count. Returning n tells curl every
  // byte was taken; any other value aborts the transfer.
  static size_t write(char* p, size_t, size_t n, void* self) {
    auto* c = static_cast<Client*>(self);
    c->reply_.body.append(p, n);
    if (c->onData) c->onData(std::string_view(p, n));
    return n;
  }
  // Called once per raw header line, including the status line and the blank line that ends the
  // headers. Redirects are not followed, so the 302 and 303 answers and their Location arrive
  // unchanged.
  static size_t header(char* p, size_t, size_t n, void* self) {
    auto* c = static_cast<Client*>(self);
    std::string line(p, n);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    auto take = [&](const char* name, std::string& into) {
      size_t len = std::strlen(name);
      // The prefix match ignores case and needs at least one character after the name. For
      // example, "location: /admin/" yields "/admin/".
      if (line.size() > len && strncasecmp(line.c_str(), name, len) == 0) into = line.substr(len);
    };
    take("Location: ", c->reply_.location);
    // The status line ("HTTP/1.1 200 OK") and the blank line have no ": " and are skipped; every
    // other header is stored by name.
    if (size_t colon = line.find(": "); colon != std::string::npos) {
      std::string name = line.substr(0, colon);
      // The cast to unsigned char keeps tolower defined for bytes above 127.
      for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      c->reply_.headers[name] = line.substr(colon + 2);
    }
    take("Set-Cookie: ", c->reply_.setCookie);
    return n;
  }
  Reply perform(const std::string& url, const std::string* body) {
    // The same Client serves several requests in a row, so the previous reply is cleared before
    // the callbacks fill the new one through this.
    reply_ = Reply{};
    curl_easy_setopt(curl_, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, &Client::write);
    curl_easy_setopt(curl_, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(curl_, CURLOPT_HEADERFUNCTION, &Client::header);
    curl_easy_setopt(curl_, CURLOPT_HEADERDATA, this);
    if (body) {
      // POSTFIELDS also makes the request a POST. curl keeps only the pointer, which holds because
      // body outlives curl_easy_perform.
      curl_easy_setopt(curl_, CURLOPT_POSTFIELDS, body->c_str());
    } else {
      // Switches the reused handle back to GET after an earlier post.
      curl_easy_setopt(curl_, CURLOPT_HTTPGET, 1L);
    }
    curl_slist* list = nullptr;
    // The header list is rebuilt each request from sendHeaders, so a test changes them simply by
    // assigning the vector.
    for (const auto& h : sendHeaders) list = curl_slist_append(list, h.c_str());
    curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, list);
    CURLcode rc = curl_easy_perform(curl_);
    // The list is detached from the handle before it is freed, so the handle never points at freed
    // memory on its next request.
    curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, nullptr);
    curl_slist_free_all(list);
    // EXPECT rather than ASSERT, so a failed transfer is recorded but a reply (status 0) is still
    // returned to the caller.
    EXPECT_EQ(rc, CURLE_OK) << curl_easy_strerror(rc);
    curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &reply_.status);
    char* type = nullptr;
    // curl owns the returned string only until the next request on the handle, so it is copied. A
    // null pointer means no Content-Type header.
    curl_easy_getinfo(curl_, CURLINFO_CONTENT_TYPE, &type);
    reply_.type = type ? type : "";
    return reply_;
  }
  CURL* curl_;
  Reply reply_;
};

// ---- the site under test ------------------------------------------------------------------------

void writeFile(const fs::path& p, const std::string& text) {
  // The parent folders are created first, and binary mode keeps the bytes exactly as given.
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

class WebHostTest : public ::testing::Test {
 protected:
  // Runs once before all WebHostTest tests, including the StaticFiles cases that derive from it.
  // It builds the site in a temporary folder named by the process id and starts one host that
  // every test shares.
  static void SetUpTestSuite() {
    registerProgID("Test.Greeter", [] { return std::make_shared<Greeter>(); });
    folder_ = fs::temp_directory_path() / ("tv_web_test_" + std::to_string(::getpid()));
    // Clears any folder left under the same name, so create_symlink below does not fail on an
    // existing link.
    fs::remove_all(folder_);
    writeFile(folder_ / "site/admin/index.html", "<!DOCTYPE html><title>index</title>");
    writeFile(folder_ / "site/admin/style.css", "body{}");
    writeFile(folder_ / "site/admin/include/showpage.js", "function ShowListPage(){}");
    writeFile(folder_ / "site/admin/images/plus.gif", "GIF89a");
    writeFile(folder_ / "site/admin/next.html", "next");
    // A run list holding a URL: the StaticFiles case expects 403 and checks that this text is not
    // in the answer.
    writeFile(folder_ / "site/admin/tmpNewslist3.dat", "http://example.com/a");
    writeFile(folder_ / "site/tolvamer.toml", "listen = \"x\"");
    writeFile(folder_ / "site/public/site.db", "SQLite format 3");
    writeFile(folder_ / "site/public/page.html", "<p>public</p>");
    std::string download;
    // 1000 bytes cycling a to z; DownloadsResumeFromAByteRange rebuilds the same string to compare
    // ranges against.
    for (int i = 0; i < 1000; ++i) download += static_cast<char>('a' + i % 26);
    writeFile(folder_ / "site/public/download.zip", download);
    writeFile(folder_ / "site/public/.hidden", "secret");
    // Files a collection run copied from remote sites, and a link to one of them.
    writeFile(folder_ / "site/public/uploads/evil.html", "<script>alert(1)</script>");
    writeFile(folder_ / "site/public/uploads/2024/evil.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\" onload=\"alert(1)\"/>");
    writeFile(folder_ / "site/public/uploads/pic.gif", "GIF89a");
    // A link outside uploads whose target is inside it; the sandbox test expects it treated like
    // its target, so the check must go by the file it resolves to.
    fs::create_symlink(folder_ / "site/public/uploads/evil.html", folder_ / "site/public/linked.html");
    AccountFile accounts;
    accounts.setPassword("admin", "right-password");
    fs::create_directories(folder_ / "data");
    // The account file sits in data, beside site rather than under it. The climbing StaticFiles
    // cases try to reach it through the URL.
    accounts.save((folder_ / "data/admins").string());

    // Port 0 lets the system pick a free port, which tests read back through port(). The busy
    // page's title is left as written.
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
    SiteConfig parsed = parseConfig(config, folder_.string());
    // What writes there is the caller's knowledge; a folder naming the whole site is ignored.
    parsed.untrustedFolders = {"/public/uploads", "/", "/../"};
    // So is which actions only show a page (the admin dispatcher's list).
    parsed.pageViewActions = {"", "yes", "edit", "add", "config", "demo"};
    host_ = new WebHost(parsed, std::make_shared<page::ApplicationStore>());
    // The guarded page keeps something whose release takes a while, so a release after the
    // answer would be seen.
    host_->setPageGuard([](const HostPage& page, const page::Request&, std::string& refusal) -> std::shared_ptr<void> {
      // The angle brackets test escaping: the refused page must show "busy &lt;now&gt;" with
      // status 409.
      if (page.path == "/admin/busy.asp") refusal = "busy <now>";
      if (page.path != "/admin/guarded.asp") return nullptr;
      // Only the guarded page keeps something. Its deleter sleeps 200 ms before setting the flag,
      // so a release made after the answer went out would leave the flag false when the client
      // reads it.
      return std::shared_ptr<void>(new int(0), [](int* p) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        gGuardReleased = true;
        delete p;
      });
    });
    host_->start();
  }
  static void TearDownTestSuite() {
    // Stopped before it is deleted, then the site folder is removed.
    host_->stop();
    delete host_;
    fs::remove_all(folder_);
  }
  static std::string url(const std::string& path) { return "http://127.0.0.1:" + std::to_string(host_->port()) + path; }
  static void signIn(Client& c) {
    // The return field is the percent-encoded "/admin/". A right password answers 303, and the
    // cookie stays in c for the caller's next requests.
    Reply r = c.post(url("/admin/login"), "name=admin&password=right-password&return=%2Fadmin%2F");
    ASSERT_EQ(r.status, 303);
  }

  static fs::path folder_;
  static WebHost* host_;
};
// Out-of-class definitions of the suite's static members.
fs::path WebHostTest::folder_;
WebHost* WebHostTest::host_ = nullptr;

TEST_F(WebHostTest, SignInWithTheRightPasswordSetsAStrictHttpOnlyCookie) {
  Client c;
  // The return value decodes to "/admin/greet.asp?who=x", which must come back unchanged as the
  // Location.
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
  // A wrong password and an unknown name must look the same: 401, no cookie, the same message.
  for (const char* body : {"name=admin&password=wrong", "name=nobody&password=right-password"}) {
    Client c;
    Reply r = c.post(url("/admin/login"), body);
    EXPECT_EQ(r.status, 401) << body;
    EXPECT_EQ(r.setCookie, "") << body;
    EXPECT_NE(r.body.find("用户名或密码错误"), std::string::npos);
    // The redirect to sign-in shows the refused attempt left no session behind.
    EXPECT_EQ(c.get(url("/admin/")).status, 302) << body;
  }
}

TEST_F(WebHostTest, AdminUrlsWithoutASessionLeadToSignIn) {
  Client c;
  // The upper-case path checks that the guard on admin URLs does not depend on letter case.
  for (const char* path : {"/admin/", "/admin/greet.asp?who=x", "/admin/style.css", "/ADMIN/Greet.asp"}) {
    Reply r = c.get(url(path));
    EXPECT_EQ(r.status, 302) << path;
    EXPECT_EQ(r.location.rfind("/admin/login?return=", 0), 0u) << path << " -> " << r.location;
  }
  // Every character but letters is percent-encoded in the return parameter, the dot included.
  EXPECT_EQ(c.get(url("/admin/greet.asp?who=x")).location, "/admin/login?return=%2Fadmin%2Fgreet%2Easp%3Fwho%3Dx");
}

TEST_F(WebHostTest, ReturnAfterSignInOnlyToALocalPath) {
  Client c;
  // An absolute URL, a scheme-relative "//" and a "/\" form all name another host; each falls back
  // to "/admin/".
  for (const char* back : {"http%3A%2F%2Fevil.example%2F", "%2F%2Fevil.example%2F", "%2F%5Cevil.example"}) {
    Reply r = c.post(url("/admin/login"), std::string("name=admin&password=right-password&return=") + back);
    EXPECT_EQ(r.location, "/admin/") << back;
  }
}

TEST_F(WebHostTest, ReturnAfterSignInOnlyToAPageView) {
  struct Row {
    const char* name;
    std::string back, location;
  } rows[] = {
      {"Delete", "/admin/greet.asp?action=del&ItemID=2&ChannelID=1", "/admin/greet.asp?ChannelID=1"},
      {"CloneWithoutChannel", "/admin/greet.asp?action=copy&ItemID=2", "/admin/greet.asp"},
      {"RunStart", "/admin/greet.asp?ChannelID=2&action=+Begin+&ItemID=1", "/admin/greet.asp?ChannelID=2"},
      {"Edit", "/admin/greet.asp?action=edit&ItemID=2&ChannelID=1", "/admin/greet.asp?action=edit&ItemID=2&ChannelID=1"},
      {"List", "/admin/greet.asp?ChannelID=1&page=2", "/admin/greet.asp?ChannelID=1&page=2"},
  };
  for (const auto& r : rows) {
    Client c;
    // urlEncode keeps the whole return URL, with its & and =, inside the one form field.
    Reply in = c.post(url("/admin/login"), "name=admin&password=right-password&return=" + page::urlEncode(r.back));
    EXPECT_EQ(in.location, r.location) << r.name;
  }
}

TEST_F(WebHostTest, ActionsSentByAnotherSiteAreRefused) {
  const std::string self = "http://127.0.0.1:" + std::to_string(host_->port());
  // action=del is not a page-view action, so this GET counts as an action and is checked for its
  // source.
  const std::string action = url("/admin/greet.asp?action=del&ItemID=2&who=x");
  struct Row {
    const char* name;
    std::string target;
    std::vector<std::string> headers;
    bool post;
    long status;
  } rows[] = {
      {"OtherOrigin", action, {"Origin: http://evil.example"}, false, 403},
      {"OtherPortSameSite", action, {"Sec-Fetch-Site: same-site"}, false, 403},
      {"CrossSite", action, {"Sec-Fetch-Site: cross-site"}, false, 403},
      {"RefererOtherPort", action, {"Referer: http://127.0.0.1:1/admin/"}, false, 403},
      {"NullOrigin", url("/admin/greet.asp"), {"Origin: null"}, true, 403},
      {"FormFromElsewhere", url("/admin/greet.asp"), {"Origin: http://evil.example"}, true, 403},
      {"SignInFromElsewhere", url("/admin/login"), {"Origin: http://evil.example"}, true, 403},
      {"OwnPage", action, {"Sec-Fetch-Site: same-origin", "Referer: " + self + "/admin/greet.asp"}, false, 200},
      {"OwnForm", url("/admin/greet.asp"), {"Origin: " + self}, true, 200},
      {"PastedLink", action, {"Sec-Fetch-Site: none"}, false, 200},
      {"NoHeaders", action, {}, false, 200},
      {"PageViewFromElsewhere", url("/admin/greet.asp?action=edit&who=x"), {"Sec-Fetch-Site: cross-site"}, false, 200},
  };
  for (const auto& r : rows) {
    Client c;
    signIn(c);
    c.sendHeaders = r.headers;
    // The posted body also carries valid credentials, so SignInFromElsewhere proves that even a
    // correct sign-in is refused when it comes from another origin.
    Reply reply = r.post ? c.post(r.target, "who=form&name=admin&password=right-password") : c.get(r.target);
    EXPECT_EQ(reply.status, r.status) << r.name;
    if (r.status == 403) {
      // A refused request must not have run the page at all.
      EXPECT_EQ(reply.body.find("<p id=out>"), std::string::npos) << r.name;
    }
  }
}

TEST_F(WebHostTest, AnswersCarryTheSecurityHeaders) {
  Client c;
  signIn(c);
  // A host page, a static file, the sign-in page and a missing file are all checked, so the
  // headers also ride on error answers.
  for (const char* path : {"/admin/greet.asp?who=x", "/admin/style.css", "/admin/login", "/admin/nothing-here"}) {
    Reply r = c.get(url(path));
    EXPECT_EQ(r.headers["x-content-type-options"], "nosniff") << path;
    EXPECT_EQ(r.headers["referrer-policy"], "same-origin") << path;
    const std::string csp = r.headers["content-security-policy"];
    for (const char* part : {"frame-ancestors 'none'", "object-src 'none'", "base-uri 'none'", "form-action 'self'"})
      EXPECT_NE(csp.find(part), std::string::npos) << path << ": " << csp;
    // Scripts only from this site: a remote page cannot bring its own.
    EXPECT_NE(csp.find("script-src 'self' "), std::string::npos) << csp;
    EXPECT_EQ(csp.find("script-src *"), std::string::npos) << csp;
  }
  // Served over plain HTTP (no secure_cookie in the configuration), the cookie must still be sent.
  Reply in = Client().post(url("/admin/login"), "name=admin&password=right-password&return=%2Fadmin%2F");
  EXPECT_EQ(in.setCookie.find("Secure"), std::string::npos) << in.setCookie;
}

// Files of the untrusted folders go out sandboxed: nothing in them runs, a page opened from
// there has no origin of the site, and HTML or SVG is saved instead of shown. The site's own
// files keep their headers.
TEST_F(WebHostTest, FilesOfUntrustedFoldersAreSandboxed) {
  Client c;
  signIn(c);
  struct Case {
    const char* path;
    bool sandboxed;
    bool attachment;
  } cases[] = {{"/public/uploads/evil.html", true, true},
               {"/public/uploads/2024/evil.svg", true, true},
               {"/public/uploads/pic.gif", true, false},
               {"/public/linked.html", true, true},
               {"/public/page.html", false, false},
               {"/admin/index.html", false, false},
               {"/admin/style.css", false, false}};
  for (const auto& k : cases) {
    Reply r = c.get(url(k.path));
    ASSERT_EQ(r.status, 200) << k.path;
    const std::string csp = r.headers["content-security-policy"];
    EXPECT_EQ(r.headers["x-content-type-options"], "nosniff") << k.path;
    // sandbox must appear exactly for files of the untrusted folders.
    EXPECT_EQ(csp.find("sandbox") != std::string::npos, k.sandboxed) << k.path << ": " << csp;
    if (k.sandboxed) {
      EXPECT_NE(csp.find("default-src 'none'"), std::string::npos) << k.path << ": " << csp;
      EXPECT_EQ(csp.find("script-src"), std::string::npos) << k.path << ": no script allowed: " << csp;
    }
    EXPECT_EQ(r.headers["content-disposition"], k.attachment ? "attachment" : "") << k.path;
  }
}

TEST_F(WebHostTest, ValuesThatAreNotTextAreRefusedBeforeThePageRuns) {
  Client c;
  signIn(c);
  // Each query holds bytes that are not valid UTF-8, one of them in a key rather than a value.
  for (const char* query : {"who=%FF%FE", "who=a%00b", "%C0%AF=x", "who=%ED%A0%80"}) {
    Reply r = c.get(url(std::string("/admin/greet.asp?") + query));
    EXPECT_EQ(r.status, 400) << query;
    EXPECT_NE(r.body.find("not UTF-8 text"), std::string::npos) << query;
    EXPECT_EQ(r.body.find("<p id=out>"), std::string::npos) << query;
  }
  Reply posted = c.post(url("/admin/greet.asp"), "ItemName=%ff%fe%00x");
  EXPECT_EQ(posted.status, 400);
  // Well-formed percent-encoded UTF-8 still reaches the page.
  EXPECT_EQ(c.get(url("/admin/greet.asp?who=%E7%AE%A1")).status, 200);
}

// A separate host whose configuration sets secure_cookie; it still speaks plain HTTP here, so the
// setting alone must add Secure.
TEST(WebHostTls, CookieIsSecureWhenTheSiteIsServedOverTls) {
  fs::path folder = fs::temp_directory_path() / ("tv_web_tls_" + std::to_string(::getpid()));
  fs::create_directories(folder / "data");
  fs::create_directories(folder / "site/admin");
  AccountFile accounts;
  accounts.setPassword("admin", "right-password");
  accounts.save((folder / "data/admins").string());
  // The configuration has no pages, and only the account file is needed for sign-in.
  WebHost host(parseConfig("listen = \"127.0.0.1:0\"\n[web]\nsecure_cookie = true\n", folder.string()),
               std::make_shared<page::ApplicationStore>());
  host.start();
  Client c;
  Reply r = c.post("http://127.0.0.1:" + std::to_string(host.port()) + "/admin/login",
                   "name=admin&password=right-password&return=%2Fadmin%2F");
  EXPECT_EQ(r.status, 303);
  EXPECT_NE(r.setCookie.find("; Secure"), std::string::npos) << r.setCookie;
  host.stop();
  fs::remove_all(folder);
}

TEST_F(WebHostTest, SignOutEndsTheSession) {
  Client c;
  signIn(c);
  EXPECT_EQ(c.get(url("/admin/")).status, 200);
  // Sign-out answers 303, and the next admin URL is sent back to sign-in.
  EXPECT_EQ(c.get(url("/admin/logout")).status, 303);
  EXPECT_EQ(c.get(url("/admin/")).status, 302);
}

// What `tolvamer passwd` does to the account file ends the sessions of that administrator in
// the running server, and only those.
TEST_F(WebHostTest, ANewPasswordEndsThatAdministratorsSessions) {
  // The test edits the same account file the shared host reads, and makes no call on the host, so
  // the host must notice the change by itself.
  const std::string admins = (folder_ / "data/admins").string();
  AccountFile accounts = AccountFile::load(admins);
  accounts.setPassword("second", "old-password");
  accounts.save(admins);
  Client second, first;
  ASSERT_EQ(second.post(url("/admin/login"), "name=second&password=old-password").status, 303);
  signIn(first);
  // Confirms the second administrator's session works before the password changes.
  ASSERT_EQ(second.get(url("/admin/")).status, 200);

  accounts.setPassword("second", "new-password");
  accounts.save(admins);
  // Only the session of the changed account ends; the first administrator's session keeps working.
  EXPECT_EQ(second.get(url("/admin/")).status, 302);
  EXPECT_EQ(first.get(url("/admin/")).status, 200);
  EXPECT_EQ(second.post(url("/admin/login"), "name=second&password=new-password").status, 303);
  EXPECT_EQ(second.get(url("/admin/")).status, 200);
}

// The status of a sign-in POST sent with an X-Forwarded-For header.
long signInFrom(const std::string& url, const std::string& forwardedFor, const std::string& password) {
  // Each call uses its own handle, so the flood threads share nothing; the write function throws
  // the body away.
  CURL* curl = curl_easy_init();
  std::string body = "name=admin&password=" + password, header = "X-Forwarded-For: " + forwardedFor;
  curl_slist* headers = curl_slist_append(nullptr, header.c_str());
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  // Unary plus turns the captureless lambda into a plain function pointer, the type curl's
  // variadic setopt needs.
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, +[](char*, size_t, size_t n, void*) { return n; });
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 120L);
  long status = 0;
  // The status stays 0 when the transfer fails, which would count as neither 401 nor 429 below.
  if (curl_easy_perform(curl) == CURLE_OK) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  return status;
}

// A flood of wrong passwords holds back its own address only: the administrator signs in
// from another one. X-Forwarded-For names the client only when a configured proxy sends it.
TEST_F(WebHostTest, SignInThrottleHoldsBackTheGuesserNotTheAdministrator) {
  // A second host that trusts loopback as its proxy, so the X-Forwarded-For it receives names the
  // client.
  WebHost behindProxy(parseConfig("listen = \"127.0.0.1:0\"\n[connections]\ntrusted_proxies = [\"127.0.0.1\"]\n",
                                  folder_.string()));
  behindProxy.start();
  const std::string login = "http://127.0.0.1:" + std::to_string(behindProxy.port()) + "/admin/login";
  // 200 wrong passwords sent at once, all claiming one forwarded address.
  std::vector<long> statuses(200);
  std::vector<std::thread> flood;
  for (size_t i = 0; i < statuses.size(); ++i)
    flood.emplace_back([&, i] { statuses[i] = signInFrom(login, "198.51.100.1", "wrong"); });
  for (auto& t : flood) t.join();
  // A few reach the password check (more only as the first short delays lapse while the
  // flood queues for it); the rest are refused at once.
  const auto checked = std::count(statuses.begin(), statuses.end(), 401L);
  EXPECT_GE(checked, LoginThrottle::kFreeFailures + 1);
  EXPECT_LE(checked, 8);
  // Every request that was not checked must be 429, so failed transfers (status 0) would show up
  // here.
  EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 429L), 200 - checked);
  // Neither address in this header is the flooding one, so the throttle must not hold back the
  // right password.
  EXPECT_EQ(signInFrom(login, "203.0.113.9, 198.51.100.2", "right-password"), 303);
  behindProxy.stop();

  // Without a configured proxy the header is the client's own claim and changes nothing.
  WebHost direct(parseConfig("listen = \"127.0.0.1:0\"\n", folder_.string()));
  direct.start();
  const std::string directLogin = "http://127.0.0.1:" + std::to_string(direct.port()) + "/admin/login";
  std::vector<long> claimed(50);
  std::vector<std::thread> spoofed;
  for (size_t i = 0; i < claimed.size(); ++i)
    spoofed.emplace_back([&, i] { claimed[i] = signInFrom(directLogin, "198.51.100." + std::to_string(i), "wrong"); });
  for (auto& t : spoofed) t.join();
  EXPECT_LE(std::count(claimed.begin(), claimed.end(), 401L), 8);
  direct.stop();
}

TEST_F(WebHostTest, HostPageCreatesTheClassByProgIDAndCallsItsMembersByName) {
  Client c;
  signIn(c);
  // The who value is percent-encoded UTF-8, expected in the page as the decoded text.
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
  // Runs inside curl_easy_perform as each piece arrives. The latch is released the first time
  // part1 has been seen without part2, so the page writes part2 only after that.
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

// A stop while a page runs: the page finishes and its answer arrives whole; a request that
// comes meanwhile is told the server is stopping instead of being reset.
TEST_F(WebHostTest, StopLetsARunningPageFinishAndDeliverItsAnswer) {
  // A separate host with a 60 s stop grace, serving only the Linger page.
  WebHost host(parseConfig(R"(
listen = "127.0.0.1:0"
[connections]
stop_grace_seconds = 60
[[page]]
path = "/admin/linger.asp"
progid = "Test.Greeter"
methods = ["Linger"]
)",
                           folder_.string()));
  host.start();
  const std::string base = "http://127.0.0.1:" + std::to_string(host.port());
  Client c;
  ASSERT_EQ(c.post(base + "/admin/login", "name=admin&password=right-password").status, 303);
  Reply page;
  // The page request runs on its own thread because the page blocks until gLingerGo.
  std::thread running([&] { page = c.get(base + "/admin/linger.asp"); });
  ASSERT_TRUE(gLingerEntered.wait());
  // stop() runs on another thread because it waits for the running page to finish.
  std::thread stopping([&] { host.stop(); });
  // Polls up to 2000 times 5 ms, 10 s, until the host reports stopping, so the late request lands
  // during the stop.
  for (int i = 0; i < 2000 && !host.stopping(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  Client late;
  EXPECT_EQ(late.get(base + "/admin/login").status, 503);
  // Only now is the page let go, so its whole answer must survive the stop.
  gLingerGo.release();
  running.join();
  stopping.join();
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("before after"), std::string::npos) << page.body;
}

TEST_F(WebHostTest, WhatThePageGuardKeepsIsReleasedBeforeTheAnswerIsComplete) {
  Client c;
  signIn(c);
  // The flag is global and may be set by an earlier request to the guarded page.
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
  // Text written before the redirect must not reach the client.
  EXPECT_EQ(r.body.find("dropped"), std::string::npos);
}

TEST_F(WebHostTest, FailingOrMissingClassGivesAnErrorPageNotACrash) {
  Client c;
  signIn(c);
  Reply failed = c.get(url("/admin/fail.asp"));
  EXPECT_EQ(failed.status, 500);
  EXPECT_NE(failed.body.find("boom"), std::string::npos);
  Reply missing = c.get(url("/admin/missing.asp"));
  // An unregistered ProgID answers 501 and names the ProgID, with a link back to the admin index.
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
  // Unauthenticated requests for the list are sent to sign-in like other admin URLs.
  EXPECT_EQ(anonymous.get(url("/admin/pages.json")).status, 302);  // signed-in administrators only
  Client c;
  signIn(c);
  Reply r = c.get(url("/admin/pages.json"));
  EXPECT_EQ(r.status, 200);
  // Each page appears with available true or false, depending on whether its ProgID is registered
  // in this process.
  EXPECT_NE(r.body.find("{\"available\":true,\"path\":\"/admin/greet.asp\""), std::string::npos) << r.body;
  EXPECT_NE(r.body.find("{\"available\":false,\"path\":\"/admin/missing.asp\""), std::string::npos) << r.body;
}

// A broken-off download asks for the rest of the file and gets just those bytes; a range
// past the end is refused 416 with the file's size; a range for an older copy of the file
// (If-Range) gets the whole file again.
TEST_F(WebHostTest, DownloadsResumeFromAByteRange) {
  std::string file;
  // The same 1000 bytes that SetUpTestSuite wrote.
  for (int i = 0; i < 1000; ++i) file += static_cast<char>('a' + i % 26);
  Client c;
  signIn(c);
  Reply whole = c.get(url("/public/download.zip"));
  EXPECT_EQ(whole.status, 200);
  EXPECT_EQ(whole.body, file);
  EXPECT_EQ(whole.headers["accept-ranges"], "bytes");

  // An open range from 900 gives bytes 900 to 999 of 1000, so Content-Length is 100.
  c.sendHeaders = {"Range: bytes=900-"};
  Reply rest = c.get(url("/public/download.zip"));
  EXPECT_EQ(rest.status, 206);
  EXPECT_EQ(rest.body, file.substr(900));
  EXPECT_EQ(rest.headers["content-range"], "bytes 900-999/1000");
  EXPECT_EQ(rest.headers["content-length"], "100");

  // A suffix range of 10 gives bytes 990 to 999. The If-Range date equals the file's
  // Last-Modified, so the range is honoured.
  c.sendHeaders = {"Range: bytes=-10", "If-Range: " + whole.headers["last-modified"]};
  Reply tail = c.get(url("/public/download.zip"));
  EXPECT_EQ(tail.status, 206);
  EXPECT_EQ(tail.body, file.substr(990));

  // A date that does not match the file's means the client's copy is stale, so the whole file
  // comes back with 200.
  c.sendHeaders = {"Range: bytes=0-9", "If-Range: Mon, 01 Jan 2001 00:00:00 GMT"};
  Reply changed = c.get(url("/public/download.zip"));
  EXPECT_EQ(changed.status, 200);
  EXPECT_EQ(changed.body, file);

  // Byte 1000 is one past the last byte, 999, so the range cannot be met; the body must not carry
  // the file.
  c.sendHeaders = {"Range: bytes=1000-"};
  Reply beyond = c.get(url("/public/download.zip"));
  EXPECT_EQ(beyond.status, 416);
  EXPECT_EQ(beyond.headers["content-range"], "bytes */1000");
  EXPECT_EQ(beyond.body.find(file.substr(0, 26)), std::string::npos);
}

struct StaticCase {
  const char* name;
  const char* path;
  long status;
  // Checked only for answers with status 200.
  const char* type;
};

// Derives from WebHostTest to share its site, host and sign-in helper.
class StaticFiles : public WebHostTest, public ::testing::WithParamInterface<StaticCase> {};

TEST_P(StaticFiles, ServedWithTheirTypeOrRefused) {
  Client c;
  signIn(c);
  Reply r = c.get(url(GetParam().path));
  EXPECT_EQ(r.status, GetParam().status) << r.body;
  if (GetParam().status == 200) {
    EXPECT_EQ(r.type, GetParam().type);
  } else {
    // A refused or missing file must not leak the run list's text; the check runs for every
    // refused case.
    EXPECT_EQ(r.body.find("http://example.com/a"), std::string::npos);
  }
}

// Each case is named by its name field, so a failure names the file kind.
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
