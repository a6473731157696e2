// Run locks and run lists in a throw-away Redis: one holder at a time, a holder whose lock
// lapsed can neither renew nor release the next holder's, the summary's release of a
// session's locks, and the lists' round trip.
#include "app/collect/redis_run_lock.h"

#include <gtest/gtest.h>

#include "support/redis_server.h"

namespace tv::app {
namespace {

using std::chrono::milliseconds;

class RedisRunLockTest : public ::testing::Test {
 protected:
  test::RedisServer redis;
  std::shared_ptr<page::RedisClient> client =
      std::make_shared<page::RedisClient>(page::parseRedisUrl(redis.url()), "t:");
  bool exists(const std::string& key) { return !client->command({"GET", key}).nil; }
};

TEST_F(RedisRunLockTest, OneHolderAtATimeAndOnlyItsTokenLetsGo) {
  RedisRunLock first(client, "news", 7), second(client, "news", 7), other(client, "news", 8);
  ASSERT_TRUE(first.tryAcquire(milliseconds(60000), "tolvamer collect, process 1"));
  EXPECT_FALSE(second.tryAcquire(milliseconds(60000), "browser"));
  EXPECT_EQ(second.holderNote(), "tolvamer collect, process 1");
  EXPECT_TRUE(other.tryAcquire(milliseconds(60000), "browser"));  // another item is free

  // The first holder's lock lapses; the second takes the item.
  client->command({"DEL", "t:run:lock:news:7"});
  ASSERT_TRUE(second.tryAcquire(milliseconds(60000), "browser", "session:abc"));
  EXPECT_TRUE(second.renewAs("session:abc", milliseconds(60000)));
  // The lapsed holder comes back: it can neither renew nor release the new holder's lock.
  EXPECT_FALSE(first.renewAs("session:ab", milliseconds(60000)));  // a token's beginning is not the token
  first.release();
  EXPECT_TRUE(exists("t:run:lock:news:7"));
  second.release();
  EXPECT_FALSE(exists("t:run:lock:news:7"));
}

TEST_F(RedisRunLockTest, TheSummaryReleasesTheSessionsLocksOfItsKindOnly) {
  RedisRunLock news(client, "news", 1), soft(client, "soft", 1), others(client, "news", 2);
  ASSERT_TRUE(news.tryAcquire(milliseconds(60000), "browser", "session:me"));
  news.listUnderToken("news", milliseconds(60000));
  news.detach();
  ASSERT_TRUE(soft.tryAcquire(milliseconds(60000), "browser", "session:me"));
  soft.listUnderToken("soft", milliseconds(60000));
  soft.detach();
  ASSERT_TRUE(others.tryAcquire(milliseconds(60000), "browser", "session:you"));
  others.listUnderToken("news", milliseconds(60000));
  others.detach();

  RedisRunLock::releaseAllOf(*client, "news", "session:me");
  EXPECT_FALSE(exists("t:run:lock:news:1"));
  EXPECT_TRUE(exists("t:run:lock:soft:1"));
  EXPECT_TRUE(exists("t:run:lock:news:2"));
}

TEST_F(RedisRunLockTest, KeepAliveRenewsUntilRelease) {
  RedisRunLock lock(client, "flash", 3);
  ASSERT_TRUE(lock.tryAcquire(milliseconds(60000), "tolvamer collect"));
  lock.keepAlive(milliseconds(60000));
  EXPECT_GT(client->command({"PTTL", "t:run:lock:flash:3"}).integer, 0);
  lock.release();
  EXPECT_FALSE(exists("t:run:lock:flash:3"));
}

TEST_F(RedisRunLockTest, ListsRoundTripAndGo) {
  RedisRunListStore lists(client);
  EXPECT_EQ(lists.load("news", 4), std::nullopt);
  const std::string text = "http://a.example/1.html\r\nhttp://a.example/2.html\r\n";
  lists.save("news", 4, text);
  EXPECT_EQ(lists.load("news", 4), text);
  EXPECT_EQ(lists.load("soft", 4), std::nullopt);
  EXPECT_GT(client->command({"TTL", "t:run:list:news:4"}).integer, 0);
  lists.remove("news", 4);
  EXPECT_EQ(lists.load("news", 4), std::nullopt);
}

}  // namespace
}  // namespace tv::app
