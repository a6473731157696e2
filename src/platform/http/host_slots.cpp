// The per-host cap on transfers in flight (host_slots.h).
#include "platform/http/host_slots.h"

#include <curl/curl.h>

#include <memory>

namespace tv::http {

std::string hostKey(std::string_view url) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), &curl_url_cleanup);
  if (!u) return "";
  std::string text(url);
  // Non-ASCII and spaces in the path do not change the host; let them through.
  if (curl_url_set(u.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME | CURLU_ALLOW_SPACE) != CURLUE_OK)
    return "";
  char* host = nullptr;
  char* port = nullptr;
  std::string key;
  if (curl_url_get(u.get(), CURLUPART_HOST, &host, 0) == CURLUE_OK && host) {
    key = host;
    for (char& c : key)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    // For a scheme libcurl does not know, no default port may come back, and the key is then the
    // host alone.
    if (curl_url_get(u.get(), CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK && port)
      key += ":" + std::string(port);
  }
  curl_free(host);
  curl_free(port);
  return key;
}

// The source loses its owner, so only one of the two Slots ever gives the place back.
HostSlots::Slot::Slot(Slot&& other) noexcept
    : owner_(other.owner_), host_(std::move(other.host_)), thread_(other.thread_) {
  other.owner_ = nullptr;
}

HostSlots::Slot& HostSlots::Slot::operator=(Slot&& other) noexcept {
  if (this != &other) {
    // The place this Slot already holds is given back before it takes over the other Slot's place.
    release();
    owner_ = other.owner_;
    host_ = std::move(other.host_);
    thread_ = other.thread_;
    other.owner_ = nullptr;
  }
  return *this;
}

void HostSlots::Slot::release() {
  if (!owner_) return;
  owner_->giveBack(host_, thread_);
  owner_ = nullptr;
}

// An empty host returns an ownerless Slot, so no cap applies. A limit below 1 is raised to 1.
HostSlots::Slot HostSlots::acquire(const std::string& host, int limit) {
  Slot slot;
  if (host.empty()) return slot;
  if (limit < 1) limit = 1;
  std::thread::id me = std::this_thread::get_id();
  std::unique_lock lock(mutex_);
  // A thread that already holds any place skips the wait, so taking a place while holding another
  // cannot block on itself.
  if (threads_.count(me) == 0) {
    freed_.wait(lock, [&] {
      auto it = hosts_.find(host);
      // The limit counts distinct threads per host; one thread's nested places on the same host
      // count once.
      return it == hosts_.end() || static_cast<int>(it->second.size()) < limit;
    });
  }
  ++hosts_[host][me];
  ++threads_[me];
  slot.owner_ = this;
  slot.host_ = host;
  slot.thread_ = me;
  return slot;
}

int HostSlots::holders(const std::string& host) const {
  std::lock_guard lock(mutex_);
  auto it = hosts_.find(host);
  return it == hosts_.end() ? 0 : static_cast<int>(it->second.size());
}

void HostSlots::giveBack(const std::string& host, std::thread::id thread) {
  {
    std::lock_guard lock(mutex_);
    auto it = hosts_.find(host);
    if (it == hosts_.end()) return;
    auto holder = it->second.find(thread);
    if (holder == it->second.end()) return;
    // The per-thread total goes down with every place given back, so the thread waits again only
    // once it holds none.
    if (auto mine = threads_.find(thread); mine != threads_.end() && --mine->second == 0) threads_.erase(mine);
    if (--holder->second > 0) return;  // the thread still holds an outer place
    it->second.erase(holder);
    if (it->second.empty()) hosts_.erase(it);
  }
  // Notifying happens after the lock is released. notify_all is used because waiters may be
  // waiting for different hosts.
  freed_.notify_all();
}

HostSlots& processHostSlots() {
  static HostSlots slots;
  return slots;
}

}  // namespace tv::http
