// Run locks and run lists in Redis.
#include "app/collect/redis_run_lock.h"

#include <sodium.h>

namespace tv::app {

namespace {

// The value of a lock: the holder's token, a line break, the note.
constexpr const char* kRenewScript =
    "local v = redis.call('GET', KEYS[1])\n"
    "if v and string.sub(v, 1, string.len(ARGV[1]) + 1) == ARGV[1] .. '\\n' then\n"
    "  return redis.call('PEXPIRE', KEYS[1], ARGV[2])\n"
    "end\n"
    "return 0\n";
// The lock is deleted only when its value starts with this token and a line break, so a lock
// another holder took after expiry survives. The check and the delete run in one script, which
// Redis executes atomically.
constexpr const char* kReleaseScript =
    "local v = redis.call('GET', KEYS[1])\n"
    "if v and string.sub(v, 1, string.len(ARGV[1]) + 1) == ARGV[1] .. '\\n' then\n"
    "  return redis.call('DEL', KEYS[1])\n"
    "end\n"
    "return 0\n";

// Deletes each listed lock still under the token, then the set itself.
constexpr const char* kReleaseListedScript =
    "for _, k in ipairs(redis.call('SMEMBERS', KEYS[1])) do\n"
    "  local v = redis.call('GET', k)\n"
    "  if v and string.sub(v, 1, string.len(ARGV[1]) + 1) == ARGV[1] .. '\\n' then redis.call('DEL', k) end\n"
    "end\n"
    "return redis.call('DEL', KEYS[1])\n";

// Saved lists last seven days, and each load renews them.
constexpr long long kListSeconds = 7 * 24 * 3600;

// 16 random bytes from libsodium give 32 hex characters plus the terminating NUL.
std::string freshToken() {
  unsigned char bytes[16];
  randombytes_buf(bytes, sizeof bytes);
  char hex[sizeof bytes * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
  return hex;
}

// Keys look like prefix + "run:lock:" + kind + ":" + item id.
std::string lockPrefix(const page::RedisClient& client, std::string_view kind) {
  return client.prefix() + "run:lock:" + std::string(kind) + ":";
}

}  // namespace

RedisRunLock::RedisRunLock(std::shared_ptr<page::RedisClient> client, std::string_view kind, int32_t itemId)
    : client_(std::move(client)), key_(lockPrefix(*client_, kind) + std::to_string(itemId)) {}

// A destructor must not throw. If Redis fails, the lock still expires after its PX time.
RedisRunLock::~RedisRunLock() {
  try {
    release();
  } catch (const std::exception&) {
    // Redis is gone: the lock lapses by itself.
  }
}

// Acquiring while holding a lock first releases it. Passing the same token lets several locks
// share one owner for listUnderToken and releaseAllOf.
bool RedisRunLock::tryAcquire(std::chrono::milliseconds ttl, std::string_view note, std::string token) {
  if (held_) release();
  token_ = token.empty() ? freshToken() : std::move(token);
  const std::string value = token_ + "\n" + std::string(note);
  // The TTL is clamped to at least 1 ms, since PX takes a positive value.
  const std::string ms = std::to_string(std::max<long long>(ttl.count(), 1));
  // SET with NX sets the key only when it is absent, and a nil reply means someone else holds it.
  if (!client_->command({"SET", key_, value, "NX", "PX", ms}).nil) {
    held_ = true;
    holderNote_.clear();
    return true;
  }
  // The holder's note is the text after the first line break. A value without one, e.g. a lock
  // that lapsed between the two calls, leaves the note empty.
  const auto holder = client_->command({"GET", key_});
  const size_t nl = holder.text.find('\n');
  holderNote_ = nl == std::string::npos ? std::string() : holder.text.substr(nl + 1);
  return false;
}

bool RedisRunLock::renewAs(const std::string& token, std::chrono::milliseconds ttl) {
  const std::string ms = std::to_string(std::max<long long>(ttl.count(), 1));
  // The script returns PEXPIRE's 1 only when the token matches, else 0.
  return client_->command({"EVAL", kRenewScript, "1", key_, token, ms}).integer == 1;
}

void RedisRunLock::keepAlive(std::chrono::milliseconds ttl) {
  // At most one renewer thread runs, and none starts unless the lock is held.
  if (!held_ || renewer_.joinable()) return;
  renewer_ = std::thread([this, ttl] {
    std::unique_lock lock(mutex_);
    // The thread renews every third of the TTL; with 30 s that is every 10 s, leaving two more
    // tries before the lock lapses. The wait releases mutex_, and stop_ ends the loop at once.
    while (!wake_.wait_for(lock, ttl / 3, [this] { return stop_; })) {
      try {
        renewAs(token_, ttl);
      } catch (const std::exception&) {
        // Redis did not answer this time; the next turn tries again before the lock lapses.
      }
    }
  });
}

void RedisRunLock::release() {
  // The renewer is stopped and joined before the delete, so it cannot renew a released key.
  if (renewer_.joinable()) {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    renewer_.join();
  }
  // held_ is cleared before the command, so if the command throws, no later release retries and
  // the lock lapses by its TTL.
  if (!held_) return;
  held_ = false;
  client_->command({"EVAL", kReleaseScript, "1", key_, token_});
}

namespace {

// The set of the locks one token holds of one kind.
std::string ownerListKey(const page::RedisClient& client, std::string_view kind, const std::string& token) {
  return client.prefix() + "run:owner:" + std::string(kind) + ":" + token;
}

}  // namespace

// Adds this lock to its token's owner set. Each call resets the set's expiry to ttl.
void RedisRunLock::listUnderToken(std::string_view kind, std::chrono::milliseconds ttl) {
  if (!held_) return;
  const std::string list = ownerListKey(*client_, kind, token_);
  client_->command({"SADD", list, key_});
  client_->command({"PEXPIRE", list, std::to_string(std::max<long long>(ttl.count(), 1))});
}

// Needs only the client and the token, so a process that never held these lock objects can release
// them.
void RedisRunLock::releaseAllOf(page::RedisClient& client, std::string_view kind, const std::string& token) {
  client.command({"EVAL", kReleaseListedScript, "1", ownerListKey(client, kind, token), token});
}

std::string RedisRunListStore::keyOf(std::string_view kind, int32_t itemId) const {
  return client_->prefix() + "run:list:" + std::string(kind) + ":" + std::to_string(itemId);
}

void RedisRunListStore::save(std::string_view kind, int32_t itemId, std::string_view text) {
  // EX gives the seven-day expiry in seconds.
  client_->command({"SET", keyOf(kind, itemId), text, "EX", std::to_string(kListSeconds)});
}

std::optional<std::string> RedisRunListStore::load(std::string_view kind, int32_t itemId) {
  const std::string key = keyOf(kind, itemId);
  auto reply = client_->command({"GET", key});
  if (reply.nil) return std::nullopt;
  // A successful read renews the expiry, so a list lasts seven days after its last use.
  client_->command({"EXPIRE", key, std::to_string(kListSeconds)});
  return reply.text;
}

void RedisRunListStore::remove(std::string_view kind, int32_t itemId) { client_->command({"DEL", keyOf(kind, itemId)}); }

}  // namespace tv::app
