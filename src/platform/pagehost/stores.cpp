// In-memory Session and Application stores.
#include "platform/pagehost/stores.h"

#include "platform/text/strings.h"

namespace tv::page {

namespace {
// Same folding as the Redis stores, so keys behave alike in both.
std::string fold(std::string_view key) { return text::LCase(key); }
}  // namespace

// index_ holds only live keys, so tombstones are never found.
Variant ValueMap::get(std::string_view key) const {
  auto it = index_.find(fold(key));
  return it == index_.end() ? Variant() : entries_[it->second].value;
}

// An existing key gets only its value replaced, keeping its first spelling and position; a new key
// is appended at the end.
void ValueMap::set(std::string_view key, Variant value) {
  std::string k = fold(key);
  auto it = index_.find(k);
  if (it != index_.end()) {
    entries_[it->second].value = std::move(value);
    return;
  }
  index_.emplace(std::move(k), entries_.size());
  entries_.push_back(Entry{std::string(key), std::move(value), true});
}

// Marks a tombstone instead of erasing, so the positions stored in index_ stay valid. Compacts
// only past 32 dead entries and over half the vector: with 60 entries, the 31st removal compacts
// (dead 31 > 30 but not > 32 fails), so it compacts at dead 33 (66 > 60).
void ValueMap::remove(std::string_view key) {
  auto it = index_.find(fold(key));
  if (it == index_.end()) return;
  Entry& e = entries_[it->second];
  e.live = false;
  e.value = Variant();  // release arrays and objects now, not at compaction
  index_.erase(it);
  if (++dead_ > 32 && dead_ * 2 > entries_.size()) compact();
}

void ValueMap::clear() {
  entries_.clear();
  index_.clear();
  dead_ = 0;
}

std::vector<std::string> ValueMap::keys() const {
  std::vector<std::string> out;
  out.reserve(entries_.size() - dead_);
  for (const auto& e : entries_)
    if (e.live) out.push_back(e.key);
  return out;
}

// Positions shift as tombstones are dropped, so index_ is rebuilt from each survivor's folded key.
void ValueMap::compact() {
  std::vector<Entry> live;
  live.reserve(entries_.size() - dead_);
  index_.clear();
  for (auto& e : entries_) {
    if (!e.live) continue;
    index_.emplace(fold(e.key), live.size());
    live.push_back(std::move(e));
  }
  entries_ = std::move(live);
  dead_ = 0;
}

Variant MemorySession::Get(std::string_view key) const {
  std::lock_guard lock(mutex_);
  return values_.get(key);
}

void MemorySession::Set(std::string_view key, Variant value) {
  std::lock_guard lock(mutex_);
  values_.set(key, std::move(value));
}

void MemorySession::Remove(std::string_view key) {
  std::lock_guard lock(mutex_);
  values_.remove(key);
}

void MemorySession::Abandon() {
  std::lock_guard lock(mutex_);
  values_.clear();
}

// A function-local static is initialised once even with concurrent callers, so every call returns
// the same store.
std::shared_ptr<ApplicationStore> ApplicationStore::processWide() {
  static const std::shared_ptr<ApplicationStore> store = std::make_shared<ApplicationStore>();
  return store;
}

// Releases a lock still held when the request's handle goes away.
ApplicationHandle::~ApplicationHandle() { UnLock(); }

// The owner is identified by the handle's address. wait releases the mutex while sleeping, so
// readers go on.
void ApplicationHandle::Lock() {
  std::unique_lock lock(store_->mutex_);
  if (store_->owner_ == this) return;
  store_->released_.wait(lock, [&] { return store_->owner_ == nullptr; });
  store_->owner_ = this;
}

// notify_all wakes both waiting Lock calls and waiting Set or Remove calls.
void ApplicationHandle::UnLock() {
  std::lock_guard lock(store_->mutex_);
  if (store_->owner_ != this) return;
  store_->owner_ = nullptr;
  store_->released_.notify_all();
}

Variant ApplicationHandle::Get(std::string_view key) const {
  std::lock_guard lock(store_->mutex_);
  return store_->values_.get(key);
}

// Waits only while another handle holds the lock; the holder and lock-free callers go straight
// through.
void ApplicationHandle::Set(std::string_view key, Variant value) {
  std::unique_lock lock(store_->mutex_);
  store_->released_.wait(lock, [&] { return store_->owner_ == nullptr || store_->owner_ == this; });
  store_->values_.set(key, std::move(value));
}

std::vector<std::string> ApplicationHandle::Keys() const {
  std::lock_guard lock(store_->mutex_);
  return store_->values_.keys();
}

void ApplicationHandle::Remove(std::string_view key) {
  std::unique_lock lock(store_->mutex_);
  store_->released_.wait(lock, [&] { return store_->owner_ == nullptr || store_->owner_ == this; });
  store_->values_.remove(key);
}

}  // namespace tv::page
