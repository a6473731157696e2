// With `[store] kind = "redis"`: the run lock of an item and the runs' lists of links kept in
// Redis, so servers on several machines that share no data or admin folder keep two runs of
// one item apart and serve each other's capture requests. A lock lapses unless its holder
// renews it, and only the holder's token renews or releases it, so a holder that lapsed
// cannot release the lock of the one that came after it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "collect/common/run_list_store.h"
#include "platform/pagehost/redis_store.h"

namespace tv::app {

class RedisRunLock {
 public:
  // The lock of kind's item (key <prefix>run:lock:<kind>:<item>).
  RedisRunLock(std::shared_ptr<page::RedisClient> client, std::string_view kind, int32_t itemId);
  ~RedisRunLock();
  RedisRunLock(const RedisRunLock&) = delete;
  RedisRunLock& operator=(const RedisRunLock&) = delete;

  // Takes the lock for ttl without waiting, as token (a fresh random one when empty), with a
  // note for whoever finds it held. False when someone else holds it (holderNote() then says
  // who). Throws page::RedisError when Redis cannot be reached.
  bool tryAcquire(std::chrono::milliseconds ttl, std::string_view note, std::string token = "");
  // Sets the lock's expiry to ttl from now if token holds it; false when it does not (lapsed,
  // or another holder has it).
  bool renewAs(const std::string& token, std::chrono::milliseconds ttl);
  // Renews the held lock every ttl / 3 on a thread of its own until release.
  void keepAlive(std::chrono::milliseconds ttl);
  // Releases the lock if this object's token still holds it (also done by the destructor).
  void release();
  // Leaves the held lock in Redis for its token to renew or release later (a browser run
  // that spans requests); this object lets go of it.
  void detach() { held_ = false; }
  // Lists the held lock among kind's locks of its token, for releaseAllOf.
  void listUnderToken(std::string_view kind, std::chrono::milliseconds ttl);
  // Releases kind's locks listed under token that token still holds; throws page::RedisError.
  static void releaseAllOf(page::RedisClient& client, std::string_view kind, const std::string& token);

  bool held() const { return held_; }
  const std::string& holderNote() const { return holderNote_; }

 private:
  std::shared_ptr<page::RedisClient> client_;
  std::string key_;
  std::string token_;
  bool held_ = false;
  std::string holderNote_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread renewer_;
};

// The runs' lists of links in Redis (key <prefix>run:list:<kind>:<item>), kept for a week
// after their last use so a list of a run nobody finishes goes by itself.
class RedisRunListStore : public collect::RunListStore {
 public:
  explicit RedisRunListStore(std::shared_ptr<page::RedisClient> client) : client_(std::move(client)) {}
  void save(std::string_view kind, int32_t itemId, std::string_view text) override;
  std::optional<std::string> load(std::string_view kind, int32_t itemId) override;
  void remove(std::string_view kind, int32_t itemId) override;

 private:
  std::string keyOf(std::string_view kind, int32_t itemId) const;
  std::shared_ptr<page::RedisClient> client_;
};

}  // namespace tv::app
