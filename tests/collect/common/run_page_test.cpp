// Following a run's pages as a browser does: which refresh is taken, and what a person is told.
#include "collect/common/run_page.h"

#include <gtest/gtest.h>

#include <functional>

#include "collect/common/run_protocol.h"
#include "host/context.h"
#include "host/messages.h"
#include "platform/pagehost/memory_host.h"

namespace tv::collect {
namespace {

constexpr const char* kPage = "Admin_ArticleGather.asp";

// What the page writers put on a page, as a browser receives it; the writers reach the
// page through the slots a class takes at its creation.
std::string written(const std::function<void()>& write) {
  // Each call gets a fresh memory host; taking every slot binds the writers' page objects to it
  // while write runs, and the host's output is what a browser would receive.
  page::MemoryHost host;
  host.run([&] {
    host::takePageObjects(host::kAllSlots);
    write();
  });
  // The thread's page state is reset after the run, before the output is returned, so each call
  // starts from nothing.
  host::resetThreadState();
  return host.output();
}

// nextStepOf gives a step only for a refresh to this page for item 7 with a numeric start time,
// taking query and delay from the real script: the list stage waits 1000 ms, and the decoy title's
// page=0 loses to the script's page=3 after 250 ms.
TEST(CollectPage, NextStepFollowsOnlyTheRunOfThisItemOnThisPage) {
  const std::string first = collect::firstCaptureScript(kPage, 1, 7);
  const std::string next = collect::nextLineScript(kPage, 1, 2, 7, "3600.25", 250);
  const std::string closing = collect::closingRefresh(kPage, 1, 3, "3600.25");
  struct Case {
    const char* name;
    std::string page;
    bool follows;
    std::string query;
    int delay;
  } cases[] = {
      {"list stage", "<div>banner</div>" + first, true, "action=savenew&ChannelID=1&ItemID=7", 1000},
      {"capture", next, true, "action=savenew&ChannelID=1&page=3&ItemID=7&D=3600.25", 250},
      {"closing", closing, true, "action=yes&ChannelID=1&page=4&D=3600.25", 1000},
      {"a remote title imitating the script loses to the real one",
       "<font>function buildRefresh(){window.location.href='" + std::string(kPage) +
           "?action=savenew&ChannelID=1&page=0&ItemID=7';}</font>" + next,
       true, "action=savenew&ChannelID=1&page=3&ItemID=7&D=3600.25", 250},
      {"another item", collect::nextLineScript(kPage, 1, 2, 8, "1", 0), false, "", 0},
      {"another page", collect::firstCaptureScript("../other.asp", 1, 7), false, "", 0},
      {"start time that is not a number", collect::nextLineScript(kPage, 1, 2, 7, "1;alert(1)", 0), false, "", 0},
      {"an alert instead", written([] { host::AlertBack("x"); }), false, "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto step = nextStepOf(c.page, kPage, 7);
    // Another item, another page, a start time such as "1;alert(1)" or an alert page give no step.
    ASSERT_EQ(step.has_value(), c.follows);
    if (!step) continue;
    EXPECT_EQ(step->query, c.query);
    EXPECT_EQ(step->delayMs, c.delay);
  }
}

TEST(CollectPage, ProgressIsReadFromTheProgressBlock) {
  collect::Progress p;
  p.lines = 12;
  p.page = 5;
  p.succeeded = "4";
  p.scriptFileName = kPage;
  p.channelId = 1;
  p.d = "1";
  // The numbers come from the rendered block, so they are the displayed values, not the fields set
  // above.
  auto line = progressOf(collect::progressBlock(p));
  ASSERT_TRUE(line);
  EXPECT_EQ(line->lines, 12);
  EXPECT_EQ(line->page, 6);  // line 5 is the sixth
  // A page holding only an error table carries no progress block, so nothing is read.
  EXPECT_FALSE(progressOf(written([] { host::ShowErrorTable("获取软件列表错误！"); })));
}

// pageMessage takes an alert's text with its escapes undone, else an error table's text with
// breaks and list items as line ends and entities as characters, else the page's visible text
// without tags or script.
TEST(CollectPage, MessageIsWhatTheWritersSaid) {
  struct Case {
    const char* name;
    std::function<void()> write;
    std::string message;
  } cases[] = {
      {"an alert, its escapes undone", [] { host::AlertBack("a \"b\"\\nc"); }, "a \"b\"\nc"},
      {"an error table, its markup as text", [] { host::ShowErrorTable("保存出错！<br />disk &amp; full"); },
       "保存出错！\ndisk & full"},
      {"an error table under the waiting banner",
       [] {
         // This banner text before the table is left out of the message.
         host::pageContext().Response->Write("<div>...正在收集数据...</div>");
         host::ShowErrorTable("<li>分类ID错误！</li><li>请编辑采集项目重新选择分类。</li>");
       },
       "分类ID错误！\n请编辑采集项目重新选择分类。"},
      {"neither: the page's text", [] { host::pageContext().Response->Write("<p>only <b>text</b></p><script>var x=1;</script>"); },
       "only text"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(pageMessage(written(c.write)), c.message);
  }
}

}  // namespace
}  // namespace tv::collect
