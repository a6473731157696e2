// The per-thread page context: which slots a class takes, and one copy per thread.
#include "host/context.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <thread>
#include <vector>

#include "platform/pagehost/memory_host.h"

namespace tv::host {
namespace {

TEST(PageContext, TakeOverwritesOnlyTheChosenSlots) {
  resetThreadState();
  page::MemoryHost first, second;
  {
    auto scope = first.enter();
    takePageObjects(kAllSlots);
  }
  auto scope = second.enter();
  takePageObjects(kRequest | kResponse | kServer | kApplication);
  EXPECT_EQ(pageContext().Request, second.objects().request);
  EXPECT_EQ(pageContext().Application, second.objects().application);
  EXPECT_EQ(pageContext().Session, first.objects().session);  // not taken: the earlier one stays
  clearPageObjects(kRequest | kSession);
  EXPECT_FALSE(pageContext().Request);
  EXPECT_FALSE(pageContext().Session);
  EXPECT_TRUE(pageContext().Response);
  resetThreadState();
}

TEST(PageContext, OutsideAPageTheSlotsStayEmpty) {
  resetThreadState();
  takePageObjects(kAllSlots);
  EXPECT_FALSE(pageContext().Request);
  EXPECT_FALSE(pageContext().Application);
}

TEST(PageContext, EachThreadHasItsOwnState) {
  resetThreadState();
  page::MemoryHost host;
  auto scope = host.enter();
  takePageObjects(kAllSlots);
  connectionOpen() = true;
  bool otherSeesRequest = true, otherSeesFlag = true;
  std::thread other([&] {
    otherSeesRequest = pageContext().Request != nullptr;
    otherSeesFlag = connectionOpen();
  });
  other.join();
  EXPECT_FALSE(otherSeesRequest);
  EXPECT_FALSE(otherSeesFlag);
  EXPECT_TRUE(pageContext().Request);
  resetThreadState();
}

TEST(PageContext, AnObjectCallsWithThePageObjectsItTook) {
  resetThreadState();
  page::MemoryHost own, other;
  struct Case {
    const char* name;
    std::function<void()> between;  // what happens to the shared slots before the call
    std::shared_ptr<page::Server> before;  // the Server slot before the call (and after it)
  };
  std::optional<TakenPageObjects> taken;
  {
    auto scope = own.enter();
    taken.emplace(kServer | kResponse);
  }
  EXPECT_EQ(pageContext().Server, own.objects().server);  // taken into the shared slot too
  const std::vector<Case> cases{
      {"another object emptied the slot", [] { clearPageObjects(kAllSlots); }, nullptr},
      {"another page's object took the slot",
       [&] {
         auto scope = other.enter();
         takePageObjects(kAllSlots);
       },
       other.objects().server},
  };
  for (const auto& c : cases) {
    c.between();
    {
      auto use = taken->inUse();
      EXPECT_EQ(pageContext().Server, own.objects().server) << c.name;
      EXPECT_EQ(pageContext().Response, own.objects().response) << c.name;
    }
    EXPECT_EQ(pageContext().Server, c.before) << c.name;
  }
  // An object made outside any page took nothing: its calls see the slots as they are.
  TakenPageObjects none(kServer);
  EXPECT_FALSE(pageContext().Server);
  {
    auto scope = other.enter();
    takePageObjects(kServer);
    auto use = none.inUse();
    EXPECT_EQ(pageContext().Server, other.objects().server);
  }
  resetThreadState();
}

}  // namespace
}  // namespace tv::host
