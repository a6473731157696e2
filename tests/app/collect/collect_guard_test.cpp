// The web host's guard: a browser run holds the item's lock from its list stage to its
// summary, keyed on the item number; other runs of the item are refused meanwhile.
#include "app/collect/collect_guard.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/collect/collect_lock.h"
#include "platform/pagehost/memory_host.h"
#include "support/temp_folder.h"

namespace tv::app {
namespace {

class CollectGuardTest : public ::testing::Test {
 protected:
  std::shared_ptr<void> ask(const std::string& progid, const std::string& query, std::string& refusal,
                            const std::string& session = "tab-session") {
    web::HostPage page;
    page.path = "/admin/Admin_ArticleGather.asp";
    page.progid = progid;
    page::MemoryRequest request;
    request.query = page::FormData::parse(query);
    request.cookies[std::string(web::kSessionCookie)] = session;
    refusal.clear();
    return guard(page, request, refusal);
  }
  std::string lockOf(int32_t item) { return RunLock::pathFor(data.path(), "news", item); }

  test::TempFolder data;
  web::PageGuard guard = collectPageGuard(data.path(), std::chrono::milliseconds(100));
};

TEST_F(CollectGuardTest, RunRequestsOfABusyItemAreRefusedOthersRun) {
  RunLock headless;
  ASSERT_TRUE(headless.tryAcquire(lockOf(7)));
  struct Case {
    const char* name;
    const char* progid;
    const char* query;
    bool refused;
  } cases[] = {
      {"list stage", "Tolvamer.NewsCollection", "action=begin&ChannelID=1&ItemID=7", true},
      {"capture", "tolvamer.newscollection", "action=SaveNew&ChannelID=1&page=2&ItemID=7&D=1.5", true},
      {"another item", "Tolvamer.NewsCollection", "action=begin&ChannelID=1&ItemID=8", false},
      {"item list", "Tolvamer.NewsCollection", "ChannelID=1&ItemID=7", false},
      {"editing the item", "Tolvamer.NewsCollection", "action=edit&ItemID=7", false},
      {"not a collection page", "Tolvamer.VBProcess", "action=begin&ItemID=7", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string refusal;
    ask(c.progid, c.query, refusal);
    EXPECT_EQ(refusal.empty(), !c.refused);
  }
}

TEST_F(CollectGuardTest, AHeadlessRunPastItsLeaseDoesNotKeepABrowserRunOut) {
  struct Row {
    const char* name;
    std::chrono::milliseconds lease;
    bool refused;
  } rows[] = {
      {"lease past", std::chrono::milliseconds(1), false},
      {"lease running", std::chrono::milliseconds(600000), true},
  };
  int32_t item = 20;
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    RunLock headless;
    ASSERT_TRUE(headless.tryAcquire(lockOf(++item), "", r.lease));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::string refusal;
    auto served = ask("Tolvamer.NewsCollection", "action=begin&ChannelID=1&ItemID=" + std::to_string(item), refusal);
    EXPECT_EQ(!refusal.empty(), r.refused);
  }
}

TEST_F(CollectGuardTest, ABrowserRunHoldsTheLockFromItsListStageToItsSummary) {
  std::string refusal;
  ask("Tolvamer.NewsCollection", "action=begin&ItemID=3", refusal);
  ASSERT_EQ(refusal, "");
  RunLock headless;
  EXPECT_FALSE(headless.tryAcquire(lockOf(3))) << "between the run's requests";
  // Its own next lines go ahead; another tab's start, in any spelling of the item, and
  // another session's requests do not.
  EXPECT_TRUE(ask("Tolvamer.NewsCollection", "action=savenew&ChannelID=1&ItemID=3", refusal));
  EXPECT_EQ(refusal, "");
  for (const char* spelling : {"3", "3.0", "%2B3", "3e0", "+3"}) {
    ask("Tolvamer.NewsCollection", std::string("action=begin&ItemID=") + spelling, refusal);
    EXPECT_EQ(refusal, kRunBusyText) << spelling;
  }
  ask("Tolvamer.NewsCollection", "action=savenew&page=2&ItemID=3", refusal, "other-session");
  EXPECT_EQ(refusal, kRunBusyText);
  // The summary (also reached by the stop button) ends the run.
  ask("Tolvamer.NewsCollection", "action=yes&ChannelID=1&page=9&D=1.5", refusal);
  EXPECT_EQ(refusal, "");
  EXPECT_TRUE(headless.tryAcquire(lockOf(3)));
}

TEST_F(CollectGuardTest, TheLockOfAHeadlessRunCountsForEverySpellingOfTheItem) {
  RunLock headless;
  ASSERT_TRUE(headless.tryAcquire(lockOf(1)));
  for (const char* spelling : {"1", "1.0", "%2B1", "1e0", " 1"}) {
    std::string refusal;
    ask("Tolvamer.NewsCollection", std::string("action=begin&ItemID=") + spelling, refusal);
    EXPECT_EQ(refusal, kRunBusyText) << spelling;
  }
}

// A run whose tab was closed sends nothing more: its lock lapses.
TEST_F(CollectGuardTest, ABrowserRunThatStopsAskingLetsTheLockLapse) {
  web::PageGuard quick = collectPageGuard(data.path(), std::chrono::milliseconds(100), std::chrono::milliseconds(300));
  web::HostPage page;
  page.progid = "Tolvamer.NewsCollection";
  page::MemoryRequest request;
  request.query = page::FormData::parse("action=begin&ItemID=4");
  std::string refusal;
  quick(page, request, refusal);
  ASSERT_EQ(refusal, "");
  RunLock headless;
  EXPECT_FALSE(headless.tryAcquire(lockOf(4)));
  bool lapsed = false;
  for (int i = 0; i < 400 && !lapsed; ++i) {  // gives up after 20 s: the lock never lapsed
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    lapsed = headless.tryAcquire(lockOf(4));
  }
  EXPECT_TRUE(lapsed);
}

// The browser asks for a run's next page as soon as the refresh script arrives; the request
// that sent it may still hold the lock for a moment. The next one waits instead of failing.
TEST_F(CollectGuardTest, ARunRequestWaitsForTheRequestBeforeIt) {
  auto previous = std::make_shared<RunLock>();
  ASSERT_TRUE(previous->tryAcquire(lockOf(5)));
  std::thread finishing([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    previous->release();
  });
  web::HostPage page;
  page.progid = "Tolvamer.NewsCollection";
  page::MemoryRequest request;
  request.query = page::FormData::parse("action=savenew&ChannelID=1&ItemID=5");
  std::string refusal;
  auto held = collectPageGuard(data.path(), std::chrono::seconds(30))(page, request, refusal);
  finishing.join();
  EXPECT_TRUE(held);
  EXPECT_EQ(refusal, "");
}

}  // namespace
}  // namespace tv::app
