// In-memory Session and Application stores shared by the in-memory host and the web host:
// keys without letter case, kept in insertion order, safe to use from several threads.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/automation/variant.h"
#include "platform/pagehost/pagehost.h"

namespace tv::page {

// Values by key; keys compare without letter case and keep the case they were first stored
// with; Keys() lists them in insertion order. Not thread-safe on its own.
class ValueMap {
 public:
  // The value under key, or Empty.
  Variant get(std::string_view key) const;
  // Stores value; an existing key keeps its place and spelling.
  void set(std::string_view key, Variant value);
  // Removes key (no-op when absent).
  void remove(std::string_view key);
  // Removes every key.
  void clear();
  // The keys in insertion order.
  std::vector<std::string> keys() const;
  // Number of keys.
  size_t size() const { return entries_.size() - dead_; }

 private:
  struct Entry {
    std::string key;
    Variant value;
    bool live = true;
  };
  std::vector<Entry> entries_;                    // removed entries are tombstones until compacted
  std::unordered_map<std::string, size_t> index_; // folded key -> position in entries_
  size_t dead_ = 0;
  void compact();
};

// One user's Session values, kept across that user's requests. Thread-safe, because one
// user may have two requests running at once (two browser tabs).
class MemorySession : public Session {
 public:
  explicit MemorySession(std::string id = "") : id_(std::move(id)) {}
  Variant Get(std::string_view key) const override;
  void Set(std::string_view key, Variant value) override;
  void Remove(std::string_view key) override;
  std::string Id() const override { return id_; }
  // Removes every value (sign-out).
  void Abandon();

 private:
  std::string id_;
  mutable std::mutex mutex_;
  ValueMap values_;
};

// The Application store: shared by all requests of a process. Lock is a real lock held
// across calls by one request (one ApplicationHandle); while it is held, other requests'
// Lock, Set and Remove wait. Reads never wait.
class ApplicationStore {
 public:
  // The store of this process (what `tolvamer serve` and headless runs share).
  static std::shared_ptr<ApplicationStore> processWide();

 private:
  friend class ApplicationHandle;
  std::mutex mutex_;
  std::condition_variable released_;
  const void* owner_ = nullptr;  // the handle holding Lock, or null
  ValueMap values_;
};

// One request's view of an ApplicationStore. Releases a Lock it still holds when the
// request ends (the handle is destroyed), so a page that stops between Lock and UnLock
// never blocks the others for good.
class ApplicationHandle : public Application {
 public:
  explicit ApplicationHandle(std::shared_ptr<ApplicationStore> store) : store_(std::move(store)) {}
  ~ApplicationHandle() override;
  ApplicationHandle(const ApplicationHandle&) = delete;
  ApplicationHandle& operator=(const ApplicationHandle&) = delete;

  // Waits until no other request holds the lock, then holds it. A second Lock by the
  // holder is a no-op rather than a deadlock.
  void Lock() override;
  // Releases the lock if this request holds it.
  void UnLock() override;
  Variant Get(std::string_view key) const override;
  void Set(std::string_view key, Variant value) override;
  std::vector<std::string> Keys() const override;
  void Remove(std::string_view key) override;

 private:
  std::shared_ptr<ApplicationStore> store_;
};

}  // namespace tv::page
