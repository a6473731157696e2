// The per-thread page context: which slots a class takes, and one copy per thread.
#include "host/context.h"

#include <gtest/gtest.h>

#include <thread>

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

}  // namespace
}  // namespace tv::host
