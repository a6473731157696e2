// Signed-in administrators' sessions, kept in memory: a random 128-bit id per sign-in,
// its Session store, and an idle time after which it lapses.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/pagehost/redis_store.h"
#include "platform/pagehost/stores.h"

namespace tv::web {

class SessionTable {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  // idle: how long an unused session lives; clock: injectable for tests.
  explicit SessionTable(std::chrono::minutes idle, Clock clock = nullptr);

  // Starts a session for a signed-in administrator; Session("AdminName") holds the name.
  // Returns the new id (32 hexadecimal characters).
  std::string create(const std::string& adminName);
  // The live session of id (its idle time restarts), or null when unknown or lapsed.
  std::shared_ptr<page::Session> find(std::string_view id);
  // Ends a session (sign-out); its values are dropped.
  void destroy(std::string_view id);
  // Number of live sessions kept in this process (0 when they are kept in Redis).
  size_t size();
  // Keeps the sessions in Redis from now on, shared with other server processes (the
  // idle time is then Redis's expiry). Call before serving.
  void shareThrough(std::shared_ptr<page::RedisSessions> shared) { shared_ = std::move(shared); }

 private:
  struct Entry {
    std::shared_ptr<page::MemorySession> session;
    std::chrono::steady_clock::time_point lastUse;
  };
  void purge(std::chrono::steady_clock::time_point now);  // caller holds mutex_
  std::chrono::steady_clock::time_point now() const { return clock_ ? clock_() : std::chrono::steady_clock::now(); }

  std::chrono::minutes idle_;
  Clock clock_;
  std::mutex mutex_;
  std::map<std::string, Entry, std::less<>> sessions_;
  std::shared_ptr<page::RedisSessions> shared_;
};

// Slows down password guessing: after a few failed sign-ins for one name from one address
// (or for many names from one address), further attempts from there are refused at once
// for a delay that doubles with each failure, up to a cap. Other addresses are not held
// back, so a guesser cannot lock the real administrator out. Refusing (instead of sleeping)
// keeps worker threads free.
class LoginThrottle {
 public:
  using Clock = SessionTable::Clock;
  explicit LoginThrottle(Clock clock = nullptr) : clock_(std::move(clock)) {}

  // Seconds to wait before name may try again from address; 0 when it may try now.
  int waitSeconds(std::string_view name, std::string_view address);
  // Begins an attempt: 0 when it may go ahead, counted as failed until succeeded() says
  // otherwise (so parallel attempts cannot all slip through before the first failure is
  // recorded); otherwise the seconds to wait, and nothing is counted.
  int attempt(std::string_view name, std::string_view address);
  // Records the outcome of an attempt.
  void failed(std::string_view name, std::string_view address);
  void succeeded(std::string_view name, std::string_view address);

  static constexpr int kFreeFailures = 3;  // failures of one name from one address before any delay
  static constexpr int kFreeAddressFailures = 10;  // failures from one address, any names
  static constexpr int kMaxDelaySeconds = 300;

 private:
  struct Record {
    int failures = 0;
    std::chrono::steady_clock::time_point until{};
    std::chrono::steady_clock::time_point last{};
  };
  std::chrono::steady_clock::time_point now() const { return clock_ ? clock_() : std::chrono::steady_clock::now(); }
  void note(const std::string& key, std::chrono::steady_clock::time_point t, int freeFailures);
  int waitLocked(std::string_view name, std::string_view address, std::chrono::steady_clock::time_point t) const;
  void failedLocked(std::string_view name, std::string_view address, std::chrono::steady_clock::time_point t);
  int remaining(const std::string& key, std::chrono::steady_clock::time_point t) const;

  Clock clock_;
  std::mutex mutex_;
  std::map<std::string, Record> records_;
};

}  // namespace tv::web
