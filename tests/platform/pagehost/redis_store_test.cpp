// The Redis-backed Application and Session stores against a throw-away redis-server: values
// come back unchanged, keys ignore case and keep their order, the lock excludes other
// processes and lapses when its owner dies, sessions stay apart and lapse.
#include "platform/pagehost/redis_store.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/automation/convert.h"
#include "platform/automation/dispatch.h"
#include "support/redis_server.h"

namespace tv::page {
namespace {

using namespace std::chrono_literals;

// Kind and value, arrays element by element (Variant's == compares arrays by identity).
bool same(const Variant& a, const Variant& b) {
  if (a.type() != b.type()) return false;
  if (!a.isArray()) return a == b;
  const SafeArray& x = *a.asArray();
  const SafeArray& y = *b.asArray();
  if (x.bounds.size() != y.bounds.size() || x.elements.size() != y.elements.size()) return false;
  for (size_t i = 0; i < x.bounds.size(); ++i)
    if (x.bounds[i].lower != y.bounds[i].lower || x.bounds[i].count != y.bounds[i].count) return false;
  for (size_t i = 0; i < x.elements.size(); ++i)
    if (!same(x.elements[i], y.elements[i])) return false;
  return true;
}

// Rows the way a recordset hands them over: column first.
Variant rows() {
  auto m = SafeArray::matrix(3, 2);
  m->at(0, 0) = Variant(int32_t{1});
  m->at(1, 0) = Variant("新闻 one");
  m->at(2, 0) = Variant::null();
  m->at(0, 1) = Variant(int32_t{2});
  m->at(1, 1) = Variant("");
  m->at(2, 1) = Variant(makeDate(2026, 12, 13, 9, 30, 5));
  return Variant(m);
}

struct ValueCase {
  const char* name;
  Variant value;
};

std::vector<ValueCase> valueCases() {
  return {
      {"Empty", Variant()},
      {"Null", Variant::null()},
      {"True", Variant(true)},
      {"False", Variant(false)},
      {"Integer", Variant(int16_t{-12345})},
      {"Long", Variant(int32_t{-2147483647 - 1})},
      {"Currency", Variant(Currency{-922337203685477})},
      {"Double", Variant(0.1 + 0.2)},
      {"Date", Variant(makeDate(1899, 12, 30, 23, 59, 59))},
      {"DateBeforeEpoch", Variant(Date{-657434.25})},
      {"Text", Variant("GB2312 中文 & \"quotes\"\r\n")},
      {"TextWithNulByte", Variant(std::string("a\0b", 3))},
      {"EmptyText", Variant("")},
      {"MissingArgument", Variant::missing()},
      {"VectorFromOne", Variant(SafeArray::vector({Variant("x"), Variant(int16_t{7})}, 1))},
      {"EmptyVector", Variant(SafeArray::vector({}))},
      {"RowsColumnFirst", rows()},
      // A cache entry: value, time stored, empty; the value itself an array of rows.
      {"CacheEntry", Variant(SafeArray::vector({rows(), Variant(makeDate(2026, 1, 2, 3, 4, 5)), Variant()}))},
  };
}

class RedisStoreTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = new test::RedisServer(); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override { raw().command({"FLUSHDB"}); }

  // A client as one server process would have it.
  std::shared_ptr<RedisClient> process(const std::string& prefix = "tolvamer:") const {
    return std::make_shared<RedisClient>(parseRedisUrl(server_->url()), prefix);
  }
  RedisClient& raw() {
    if (!raw_) raw_ = process("");
    return *raw_;
  }

  static test::RedisServer* server_;
  std::shared_ptr<RedisClient> raw_;
};
test::RedisServer* RedisStoreTest::server_ = nullptr;

TEST_F(RedisStoreTest, EveryKindComesBackUnchangedInTheApplicationAndTheSession) {
  RedisApplication writer(process());
  RedisApplication reader(process());  // another process
  RedisSessions sessions(process(), 10min);
  auto session = sessions.create("0123456789abcdef0123456789abcdef");
  for (const auto& c : valueCases()) {
    SCOPED_TRACE(c.name);
    writer.Set(c.name, c.value);
    EXPECT_TRUE(same(reader.Get(c.name), c.value));
    session->Set(c.name, c.value);
    EXPECT_TRUE(same(session->Get(c.name), c.value));
  }
}

TEST_F(RedisStoreTest, AnObjectIsRefusedAndNothingIsStored) {
  struct Thing : Dispatch {
    std::string_view className() const override { return "Thing"; }
    Variant invoke(std::string_view, CallKind, Args&) override { return {}; }
  };
  Variant object(std::shared_ptr<Dispatch>(std::make_shared<Thing>()));
  RedisApplication app(process());
  app.Set("kept", "old");
  EXPECT_THROW(app.Set("kept", object), RedisError);
  EXPECT_THROW(app.Set("inarray", Variant(SafeArray::vector({Variant(1.0), object}))), RedisError);
  EXPECT_EQ(toText(app.Get("kept")), "old");
  EXPECT_EQ(app.Keys(), std::vector<std::string>{"kept"});
}

TEST_F(RedisStoreTest, DamagedStoredTextIsAnErrorNotAGuess) {
  std::string good = encodeVariant(rows());
  struct Case {
    const char* name;
    std::string data;
  } cases[] = {
      {"Empty", ""},
      {"OtherFormat", std::string("\x09\x00", 2)},
      {"CutShort", good.substr(0, good.size() - 3)},
      {"ExtraBytes", good + "x"},
      {"UnknownKind", std::string("\x01\x7f", 2)},
      {"HugeArrayClaim", std::string("\x01\x09\x01\x00\x00\x00\x00\xff\xff\xff\x7f", 11)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THROW(decodeVariant(c.data), RedisError);
  }
}

TEST_F(RedisStoreTest, KeysIgnoreCaseKeepFirstSpellingAndInsertionOrder) {
  RedisApplication a(process());
  RedisApplication b(process());
  a.Set("myquorin_B", "1");
  a.Set("MyQuorin_A", "2");
  b.Set("MYQUORIN_b", "3");  // same key from another process: value replaced, place and spelling kept
  a.Set("myquorin_c", "4");
  EXPECT_EQ(toText(b.Get("MyQuorin_B")), "3");
  EXPECT_EQ(b.Keys(), (std::vector<std::string>{"myquorin_B", "MyQuorin_A", "myquorin_c"}));
  b.Remove("MYQUORIN_A");
  EXPECT_TRUE(a.Get("myquorin_a").isEmpty());
  a.Set("MyQuorin_a", "5");  // back again: now last, in its new spelling
  EXPECT_EQ(a.Keys(), (std::vector<std::string>{"myquorin_B", "myquorin_c", "MyQuorin_a"}));
  a.Remove("absent");  // no-op
  EXPECT_EQ(a.Keys().size(), 3u);
}

TEST_F(RedisStoreTest, PrefixesKeepSitesApart) {
  RedisApplication one(process("site1:"));
  RedisApplication two(process("site2:"));
  one.Set("k", "1");
  EXPECT_TRUE(two.Get("k").isEmpty());
  EXPECT_TRUE(two.Keys().empty());
}

TEST_F(RedisStoreTest, LockExcludesOtherProcessesFromReadModifyWrite) {
  constexpr int kRounds = 40;
  auto worker = [&] {
    auto client = process();
    for (int i = 0; i < kRounds; ++i) {
      RedisApplication app(client);  // one object per request
      app.Lock();
      int32_t n = app.Get("counter").isEmpty() ? 0 : app.Get("counter").asLong();
      std::this_thread::yield();
      app.Set("counter", Variant(n + 1));
      app.UnLock();
    }
  };
  std::thread t1(worker), t2(worker);
  t1.join();
  t2.join();
  RedisApplication app(process());
  EXPECT_EQ(app.Get("counter").asLong(), 2 * kRounds);
}

TEST_F(RedisStoreTest, ChangesByOthersWaitForTheHolderButReadsDoNot) {
  RedisApplication holder(process());
  holder.Set("k", "before");
  holder.Lock();
  std::atomic<bool> written{false};
  std::thread other([&] {
    RedisApplication app(process());
    EXPECT_EQ(toText(app.Get("k")), "before");  // reads never wait
    app.Set("k", "other");
    written = true;
  });
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(written);  // still waiting for the lock
  holder.Set("k", "holder");
  holder.UnLock();
  other.join();
  EXPECT_TRUE(written);
  EXPECT_EQ(toText(holder.Get("k")), "other");
}

TEST_F(RedisStoreTest, OnlyTheOwnerReleasesAndAnEndedRequestReleasesItsLock) {
  {
    RedisApplication owner(process());
    owner.Lock();
    owner.Lock();  // the holder's second Lock does not deadlock
    RedisApplication stranger(process());
    stranger.UnLock();
    EXPECT_EQ(raw().command({"EXISTS", "tolvamer:app:lock"}).integer, 1);
  }  // the page ended without UnLock
  EXPECT_EQ(raw().command({"EXISTS", "tolvamer:app:lock"}).integer, 0);
}

TEST_F(RedisStoreTest, ALockOfADeadProcessLapses) {
  // A process died holding the lock: its key stays until the expiry it was taken with.
  raw().command({"SET", "tolvamer:app:lock", "dead-process", "PX", "300"});
  RedisApplication app(process());
  app.Lock();
  app.Set("k", "after");
  EXPECT_NE(raw().command({"GET", "tolvamer:app:lock"}).text, "dead-process");
  app.UnLock();
  EXPECT_EQ(toText(app.Get("k")), "after");
}

TEST_F(RedisStoreTest, TheLockIsTakenWithAnExpiry) {
  RedisApplication app(process());
  app.Lock();
  long long ttl = raw().command({"PTTL", "tolvamer:app:lock"}).integer;
  EXPECT_GT(ttl, 0);
  EXPECT_LE(ttl, RedisApplication::kLockMillis);
}

TEST_F(RedisStoreTest, SessionsAreSharedBetweenProcessesAndKeptApart) {
  RedisSessions first(process(), 10min), second(process(), 10min);
  auto a = first.create("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa");
  auto b = first.create("bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb");
  a->Set("AdminName", "alice");
  b->Set("AdminName", "bob");
  a->Set("SucceedCount", Variant(int32_t{3}));
  auto seen = second.find("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa");
  ASSERT_NE(seen, nullptr);
  EXPECT_EQ(seen->Id(), "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa");
  EXPECT_EQ(toText(seen->Get("adminname")), "alice");
  EXPECT_EQ(toText(second.find("bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb")->Get("ADMINNAME")), "bob");
  EXPECT_TRUE(b->Get("SucceedCount").isEmpty());
  seen->Remove("succeedcount");
  EXPECT_TRUE(a->Get("SucceedCount").isEmpty());
  EXPECT_EQ(second.find("cccccccccccccccccccccccccccccccc"), nullptr);
  EXPECT_EQ(second.find(""), nullptr);
}

TEST_F(RedisStoreTest, AnEndedOrLapsedSessionStaysEnded) {
  RedisSessions sessions(process(), 10min);
  auto ended = sessions.create("eeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee");
  ended->Set("AdminName", "alice");
  sessions.destroy("eeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee");
  EXPECT_EQ(sessions.find("eeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee"), nullptr);
  EXPECT_TRUE(ended->Get("AdminName").isEmpty());
  ended->Set("AdminName", "mallory");  // a request still running must not bring it back
  EXPECT_EQ(sessions.find("eeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee"), nullptr);

  auto lapsing = sessions.create("llllllllllllllllllllllllllllllll");
  long long ttl = raw().command({"PTTL", "tolvamer:session:llllllllllllllllllllllllllllllll"}).integer;
  EXPECT_GT(ttl, 0);
  EXPECT_LE(ttl, 600000);
  raw().command({"PEXPIRE", "tolvamer:session:llllllllllllllllllllllllllllllll", "1"});  // the idle time runs out
  while (raw().command({"EXISTS", "tolvamer:session:llllllllllllllllllllllllllllllll"}).integer) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(sessions.find("llllllllllllllllllllllllllllllll"), nullptr);
}

TEST_F(RedisStoreTest, FindingASessionRestartsItsIdleTime) {
  RedisSessions sessions(process(), 10min);
  sessions.create("ffffffffffffffffffffffffffffffff");
  raw().command({"PEXPIRE", "tolvamer:session:ffffffffffffffffffffffffffffffff", "5000"});
  ASSERT_NE(sessions.find("ffffffffffffffffffffffffffffffff"), nullptr);
  EXPECT_GT(raw().command({"PTTL", "tolvamer:session:ffffffffffffffffffffffffffffffff"}).integer, 5000);
}

TEST(RedisUrl, ReadsHostPortDatabaseAndPassword) {
  auto a = parseRedisUrl("redis://:s3cret@db.example:6380/2");
  EXPECT_EQ(a.host, "db.example");
  EXPECT_EQ(a.port, 6380);
  EXPECT_EQ(a.database, 2);
  EXPECT_EQ(a.password, "s3cret");
  auto d = parseRedisUrl("redis://127.0.0.1");
  EXPECT_EQ(d.port, 6379);
  EXPECT_EQ(d.database, 0);
  EXPECT_EQ(parseRedisUrl("redis://[::1]:7000/0").host, "::1");
}

TEST(RedisUrl, RefusesWhatIsNotARedisUrl) {
  for (const char* bad : {"", "127.0.0.1:6379", "http://127.0.0.1:6379/0", "redis://", "redis://host:0/0",
                          "redis://host:99999/0", "redis://host:port/0", "redis://host:6379/x", "redis://host:6379/-1"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(parseRedisUrl(bad), std::invalid_argument);
  }
}

TEST(RedisClient, AnUnreachableServerIsAClearError) {
  int port;
  {
    // A port nothing listens on: take the throw-away server's and stop it.
    test::RedisServer gone;
    port = gone.port();
  }
  RedisClient client(parseRedisUrl("redis://127.0.0.1:" + std::to_string(port) + "/0"), "t:");
  try {
    client.ping();
    FAIL() << "no error";
  } catch (const RedisError& e) {
    EXPECT_NE(std::string(e.what()).find("127.0.0.1:" + std::to_string(port)), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace tv::page
