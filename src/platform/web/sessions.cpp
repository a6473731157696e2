// Signed-in administrators' sessions and the sign-in throttle.
#include "platform/web/sessions.h"

#include <sodium.h>

#include <algorithm>
#include <stdexcept>

#include "platform/automation/variant.h"

namespace tv::web {

namespace {
// Draws 16 random bytes and hex-encodes them into 32 characters plus the terminator, which is the
// exact length find() accepts. sodium_init is called on every id because repeat calls are allowed
// and only a negative result means failure.
std::string randomId() {
  if (sodium_init() < 0) throw std::runtime_error("libsodium could not be initialised");
  unsigned char bytes[16];
  randombytes_buf(bytes, sizeof bytes);
  char hex[sizeof bytes * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
  return hex;
}
}  // namespace

SessionTable::SessionTable(std::chrono::minutes idle, Clock clock) : idle_(idle), clock_(std::move(clock)) {}

// With Redis sharing on, the session lives only in Redis, and the in-memory map, lock and purge
// are never touched.
std::string SessionTable::create(const std::string& adminName) {
  std::string id = randomId();
  if (shared_) {
    shared_->create(id)->Set("AdminName", Variant(adminName));
    return id;
  }
  // The session is built before the lock is taken, so the lock covers only the purge and the
  // insertion.
  auto session = std::make_shared<page::MemorySession>(id);
  session->Set("AdminName", Variant(adminName));
  std::lock_guard lock(mutex_);
  auto t = now();
  // Lapsed sessions are swept on each sign-in; otherwise ids that are never looked up again would
  // stay in the map for good.
  purge(t);
  sessions_[id] = Entry{std::move(session), t};
  return id;
}

std::shared_ptr<page::Session> SessionTable::find(std::string_view id) {
  // Any id that is not 32 characters long is rejected before Redis or the lock is reached.
  if (id.size() != 32) return nullptr;
  if (shared_) return shared_->find(id);
  std::lock_guard lock(mutex_);
  auto it = sessions_.find(id);
  if (it == sessions_.end()) return nullptr;
  auto t = now();
  // A lapsed entry is erased on the lookup that finds it, and the caller gets null exactly as for
  // an unknown id.
  if (t - it->second.lastUse > idle_) {
    sessions_.erase(it);
    return nullptr;
  }
  it->second.lastUse = t;
  return it->second.session;
}

void SessionTable::destroy(std::string_view id) {
  if (shared_) {
    shared_->destroy(id);
    return;
  }
  std::lock_guard lock(mutex_);
  auto it = sessions_.find(id);
  if (it == sessions_.end()) return;
  // Abandon runs before the entry is erased; a page that still holds the shared pointer keeps the
  // object alive after that.
  it->second.session->Abandon();
  sessions_.erase(it);
}

// Purges first, so lapsed sessions are not counted; in Redis mode the map stays empty and this
// returns 0.
size_t SessionTable::size() {
  std::lock_guard lock(mutex_);
  purge(now());
  return sessions_.size();
}

void SessionTable::purge(std::chrono::steady_clock::time_point t) {
  std::erase_if(sessions_, [&](const auto& e) { return t - e.second.lastUse > idle_; });
}

int LoginThrottle::remaining(const std::string& key, std::chrono::steady_clock::time_point t) const {
  auto it = records_.find(key);
  if (it == records_.end() || it->second.until <= t) return 0;
  auto left = std::chrono::duration_cast<std::chrono::seconds>(it->second.until - t).count();
  // The cast truncates and one is added, so any live delay reports at least 1: 2.5 s left gives 2
  // + 1 = 3, and 0.4 s left gives 1.
  return static_cast<int>(std::max<int64_t>(1, left + 1));
}

namespace {
// The "p:" and "a:" prefixes let pair records and address-wide records share one map without one
// kind being read as the other.
std::string pairKey(std::string_view name, std::string_view address) {
  return "p:" + std::string(address) + "\n" + std::string(name);
}
std::string addressKey(std::string_view address) { return "a:" + std::string(address); }
}  // namespace

int LoginThrottle::waitLocked(std::string_view name, std::string_view address,
                              std::chrono::steady_clock::time_point t) const {
  return std::max(remaining(pairKey(name, address), t), remaining(addressKey(address), t));
}

int LoginThrottle::waitSeconds(std::string_view name, std::string_view address) {
  std::lock_guard lock(mutex_);
  return waitLocked(name, address, now());
}

int LoginThrottle::attempt(std::string_view name, std::string_view address) {
  std::lock_guard lock(mutex_);
  auto t = now();
  // When no wait applies, the failure is recorded up front, and only succeeded() removes it again.
  if (int wait = waitLocked(name, address, t); wait > 0) return wait;
  failedLocked(name, address, t);
  return 0;
}

void LoginThrottle::note(const std::string& key, std::chrono::steady_clock::time_point t, int freeFailures) {
  // Forget records idle for an hour, so the table cannot grow without bound.
  if (records_.size() > 10000)
    std::erase_if(records_, [&](const auto& e) { return t - e.second.last > std::chrono::hours(1); });
  Record& r = records_[key];
  // Failures more than an hour apart start counting again from zero instead of stacking up.
  if (t - r.last > std::chrono::hours(1)) r.failures = 0;
  r.last = t;
  ++r.failures;
  if (r.failures > freeFailures) {
    // With three free failures, the 4th failure gives shift 0 and a 1 s delay, the 5th gives 2 s,
    // and the 6th gives 4 s. The 12th would give 1<<8 = 256 s, and the 13th gives 512, which is
    // capped to 300. The 16 cap keeps the shift well inside int.
    int shift = std::min(r.failures - freeFailures - 1, 16);
    int delay = std::min(kMaxDelaySeconds, 1 << shift);
    r.until = t + std::chrono::seconds(delay);
  }
}

void LoginThrottle::failedLocked(std::string_view name, std::string_view address,
                                 std::chrono::steady_clock::time_point t) {
  note(pairKey(name, address), t, kFreeFailures);
  note(addressKey(address), t, kFreeAddressFailures);
}

void LoginThrottle::failed(std::string_view name, std::string_view address) {
  std::lock_guard lock(mutex_);
  failedLocked(name, address, now());
}

// Both records are erased, so a success also clears the failures this address had for other names.
void LoginThrottle::succeeded(std::string_view name, std::string_view address) {
  std::lock_guard lock(mutex_);
  records_.erase(pairKey(name, address));
  records_.erase(addressKey(address));
}

}  // namespace tv::web
