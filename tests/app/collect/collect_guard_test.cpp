// The web host's guard: a run's requests take the item's lock, waiting a little for it.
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
  std::shared_ptr<void> ask(const std::string& progid, const std::string& query, std::string& refusal) {
    web::HostPage page;
    page.path = "/admin/Admin_ArticleGather.asp";
    page.progid = progid;
    page::MemoryRequest request;
    request.query = page::FormData::parse(query);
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

TEST_F(CollectGuardTest, ARunRequestHoldsTheLockWhileItIsServed) {
  std::string refusal;
  auto held = ask("Tolvamer.NewsCollection", "action=begin&ItemID=3", refusal);
  ASSERT_TRUE(held);
  EXPECT_EQ(refusal, "");
  RunLock headless;
  EXPECT_FALSE(headless.tryAcquire(lockOf(3)));
  held.reset();
  EXPECT_TRUE(headless.tryAcquire(lockOf(3)));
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
