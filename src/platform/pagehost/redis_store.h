// Application and Session stores kept in Redis, so several server processes share the cache,
// its lock and the administrators' sessions. Values are Variants in a compact binary form.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/automation/variant.h"
#include "platform/pagehost/pagehost.h"

struct redisContext;

namespace tv::page {

// Redis could not be reached or answered with an error, or a value cannot be stored.
class RedisError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Where the shared stores live: "redis://[:password@]host[:port][/db]".
struct RedisAddress {
  std::string host = "127.0.0.1";
  int port = 6379;
  int database = 0;
  std::string password;
};
// Parses a redis:// URL; throws std::invalid_argument saying what is wrong with it.
RedisAddress parseRedisUrl(std::string_view url);

// The stored form of a Variant: every kind but Object, arrays of any rank (their elements
// too), bounds kept. Throws RedisError for an object, which cannot leave the process.
std::string encodeVariant(const Variant& value);
// The Variant back from encodeVariant's text; throws RedisError when the text is damaged.
Variant decodeVariant(std::string_view data);

// A small pool of connections to one Redis server, shared by the stores of a process.
// Safe to use from several threads; a broken connection is dropped and a new one made.
class RedisClient {
 public:
  // prefix: put before every key, so several sites can share one Redis server.
  RedisClient(RedisAddress address, std::string prefix);
  ~RedisClient();
  RedisClient(const RedisClient&) = delete;
  RedisClient& operator=(const RedisClient&) = delete;

  // One reply, reduced to what the stores need.
  struct Reply {
    bool nil = true;                   // no value (missing key, failed NX)
    long long integer = 0;             // integer replies
    std::string text;                  // string and status replies
    std::vector<std::string> items;    // array replies (nil items as "")
  };
  // Runs one command (binary-safe arguments); throws RedisError on an error reply or when
  // the server cannot be reached.
  Reply command(const std::vector<std::string_view>& args);
  // Checks that the server answers (PING); throws RedisError naming the address if not.
  void ping();
  // The key prefix.
  const std::string& prefix() const { return prefix_; }
  // "host:port" for messages.
  std::string where() const;

 private:
  redisContext* acquire();
  void release(redisContext* c);

  RedisAddress address_;
  std::string prefix_;
  std::mutex mutex_;
  std::vector<redisContext*> idle_;
};

// The Application store shared through Redis; one object per request, like ApplicationHandle.
// Lock is a Redis lock with an expiry (lockMillis), released only by its owner, so a process
// that dies while holding it blocks the others for that long at most. While another request
// holds the lock, Set and Remove wait; reads never wait.
class RedisApplication : public Application {
 public:
  static constexpr int kLockMillis = 30000;
  explicit RedisApplication(std::shared_ptr<RedisClient> client, int lockMillis = kLockMillis);
  // Releases a lock still held, so a page that stops between Lock and UnLock frees it.
  ~RedisApplication() override;
  RedisApplication(const RedisApplication&) = delete;
  RedisApplication& operator=(const RedisApplication&) = delete;

  // Waits (short sleeps) until no other request holds the lock, then holds it. A second
  // Lock by the holder is a no-op.
  void Lock() override;
  // Releases the lock if this request still holds it.
  void UnLock() override;
  Variant Get(std::string_view key) const override;
  // Stores value under key; an object is refused with RedisError.
  void Set(std::string_view key, Variant value) override;
  std::vector<std::string> Keys() const override;
  void Remove(std::string_view key) override;

 private:
  // Runs a change script until it is not refused by another request's lock.
  void changeWhenFree(const std::vector<std::string_view>& args);
  std::shared_ptr<RedisClient> client_;
  int lockMillis_;
  std::string token_;  // random per object: proves ownership of the lock
  bool holding_ = false;
};

// One signed-in administrator's values, kept in a Redis hash that lapses when unused.
class RedisSession : public Session {
 public:
  RedisSession(std::shared_ptr<RedisClient> client, std::string id);
  Variant Get(std::string_view key) const override;
  // Stores value under key; a session that has lapsed or ended stays ended. An object is
  // refused with RedisError.
  void Set(std::string_view key, Variant value) override;
  void Remove(std::string_view key) override;
  std::string Id() const override { return id_; }

 private:
  std::shared_ptr<RedisClient> client_;
  std::string id_;
  std::string key_;
};

// The sessions of every server process: ids map to Redis hashes with an idle expiry.
class RedisSessions {
 public:
  RedisSessions(std::shared_ptr<RedisClient> client, std::chrono::seconds idle);
  // Starts an empty session under id (a fresh random id from the caller).
  std::shared_ptr<RedisSession> create(const std::string& id);
  // The live session of id, its idle time restarted; null when unknown or lapsed.
  std::shared_ptr<RedisSession> find(std::string_view id);
  // Ends a session; its values are dropped.
  void destroy(std::string_view id);

 private:
  std::shared_ptr<RedisClient> client_;
  std::chrono::seconds idle_;
};

}  // namespace tv::page
