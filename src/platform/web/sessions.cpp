// Signed-in administrators' sessions and the sign-in throttle.
#include "platform/web/sessions.h"

#include <sodium.h>

#include <algorithm>
#include <stdexcept>

#include "platform/automation/variant.h"

namespace tv::web {

namespace {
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

std::string SessionTable::create(const std::string& adminName) {
  std::string id = randomId();
  if (shared_) {
    shared_->create(id)->Set("AdminName", Variant(adminName));
    return id;
  }
  auto session = std::make_shared<page::MemorySession>(id);
  session->Set("AdminName", Variant(adminName));
  std::lock_guard lock(mutex_);
  auto t = now();
  purge(t);
  sessions_[id] = Entry{std::move(session), t};
  return id;
}

std::shared_ptr<page::Session> SessionTable::find(std::string_view id) {
  if (id.size() != 32) return nullptr;
  if (shared_) return shared_->find(id);
  std::lock_guard lock(mutex_);
  auto it = sessions_.find(id);
  if (it == sessions_.end()) return nullptr;
  auto t = now();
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
  it->second.session->Abandon();
  sessions_.erase(it);
}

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
  return static_cast<int>(std::max<int64_t>(1, left + 1));
}

int LoginThrottle::waitSeconds(std::string_view name, std::string_view address) {
  std::lock_guard lock(mutex_);
  auto t = now();
  return std::max(remaining("n:" + std::string(name), t), remaining("a:" + std::string(address), t));
}

void LoginThrottle::note(const std::string& key, std::chrono::steady_clock::time_point t) {
  // Forget records idle for an hour, so the table cannot grow without bound.
  if (records_.size() > 10000)
    std::erase_if(records_, [&](const auto& e) { return t - e.second.last > std::chrono::hours(1); });
  Record& r = records_[key];
  if (t - r.last > std::chrono::hours(1)) r.failures = 0;
  r.last = t;
  ++r.failures;
  if (r.failures > kFreeFailures) {
    int shift = std::min(r.failures - kFreeFailures - 1, 16);
    int delay = std::min(kMaxDelaySeconds, 1 << shift);
    r.until = t + std::chrono::seconds(delay);
  }
}

void LoginThrottle::failed(std::string_view name, std::string_view address) {
  std::lock_guard lock(mutex_);
  auto t = now();
  note("n:" + std::string(name), t);
  note("a:" + std::string(address), t);
}

void LoginThrottle::succeeded(std::string_view name, std::string_view address) {
  std::lock_guard lock(mutex_);
  records_.erase("n:" + std::string(name));
  records_.erase("a:" + std::string(address));
}

}  // namespace tv::web
