// The in-memory host's output rules: buffering until the first Flush, Redirect before and
// after a Flush, End, and a browser that has gone away.
#include "platform/pagehost/memory_host.h"

#include <gtest/gtest.h>

#include "platform/automation/convert.h"

namespace tv::page {
namespace {

Response& response() { return *currentPage().response; }

TEST(MemoryHost, OutputIsBufferedUntilTheFirstFlushThenSentAsWritten) {
  MemoryHost host;
  auto scope = host.enter();
  response().Write("a");
  EXPECT_EQ(host.sent(), "");
  EXPECT_EQ(host.buffered(), "a");
  response().Flush();
  EXPECT_EQ(host.sent(), "a");
  response().Write("b");
  EXPECT_EQ(host.sent(), "ab");
  EXPECT_TRUE(host.response().streamed());
}

TEST(MemoryHost, RedirectBeforeFlushDiscardsTheBufferAndAnswers302) {
  MemoryHost host;
  bool after = false;
  host.run([&] {
    response().Write("<p>half a page</p>");
    response().Redirect("/admin/list.asp?x=1");
    after = true;
  });
  EXPECT_FALSE(after);
  EXPECT_TRUE(host.ended());
  EXPECT_EQ(host.status(), 302);
  EXPECT_EQ(host.redirectedTo(), "/admin/list.asp?x=1");
  EXPECT_EQ(host.output().find("half a page"), std::string::npos);
  bool location = false;
  for (const auto& [k, v] : host.response().sentHead().headers)
    if (k == "Location" && v == "/admin/list.asp?x=1") location = true;
  EXPECT_TRUE(location);
}

TEST(MemoryHost, RedirectAfterFlushWritesAScript) {
  MemoryHost host;
  host.run([&] {
    response().Write("<p>progress</p>");
    response().Flush();
    response().Redirect("next.asp?a=\"</script>");
  });
  EXPECT_EQ(host.status(), 200);
  EXPECT_EQ(host.output(),
            "<p>progress</p><script language=\"javascript\">location.href=\"next.asp?a=\\\"\\x3C/script>\";</script>");
}

TEST(MemoryHost, RedirectDropsLineBreaksFromTheTarget) {
  MemoryHost host;
  host.run([&] { response().Redirect("/x\r\nSet-Cookie: a=b"); });
  EXPECT_EQ(host.redirectedTo(), "/xSet-Cookie: a=b");
}

TEST(MemoryHost, EndStopsThePageAndKeepsWhatWasWritten) {
  MemoryHost host;
  bool after = false;
  host.run([&] {
    response().Write("done");
    try {
      response().End();
    } catch (const std::exception&) {
      after = true;  // ordinary error handling must not swallow End
    }
    after = true;
  });
  EXPECT_FALSE(after);
  EXPECT_TRUE(host.ended());
  EXPECT_EQ(host.sent(), "done");
}

TEST(MemoryHost, BrowserGoneFailsWritesAndReportsDisconnected) {
  MemoryHost host;
  host.run([&] {
    response().Write("a");
    response().Flush();
    EXPECT_TRUE(response().IsClientConnected());
    host.setClientGone(true);
    response().Write("b");
    EXPECT_FALSE(response().IsClientConnected());
  });
  EXPECT_EQ(host.sent(), "a");
}

TEST(MemoryHost, NewRequestKeepsSessionAndApplication) {
  MemoryHost host;
  host.setQuery("action=begin");
  host.run([] {
    currentPage().session->Set("SucceedCount", int32_t{4});
    currentPage().application->Set("k", "v");
    currentPage().response->Write("first");
  });
  host.newRequest();
  host.setQuery("action=savenew");
  host.run([] {
    EXPECT_EQ(currentPage().request->Item("action"), "savenew");
    EXPECT_EQ(toLong(currentPage().session->Get("succeedcount")), 4);
    EXPECT_EQ(toText(currentPage().application->Get("K")), "v");
  });
  EXPECT_EQ(host.output(), "");
}

TEST(MemoryHost, MapPathUsesSiteRootAndPage) {
  MemoryHost host;
  host.setSiteRoot("/srv/s");
  host.setPagePath("/admin/a.asp");
  EXPECT_EQ(host.server().MapPath("x.dat"), "/srv/s/admin/x.dat");
  EXPECT_EQ(host.server().MapPath("/"), "/srv/s");
  EXPECT_EQ(host.server().MapPath("../../x"), "");
}

TEST(MemoryHost, SettableClock) {
  {
    MemoryHost host;
    host.setClock(makeDate(2020, 1, 2, 3, 4, 5));
    EXPECT_EQ(toText(Variant(now())), "2020-01-02 03:04:05");
  }
  // The host returns to the real clock when it goes.
  EXPECT_NE(toText(Variant(now())), "2020-01-02 03:04:05");
}

}  // namespace
}  // namespace tv::page
