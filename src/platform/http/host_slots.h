// A cap on the transfers in flight to one remote host, shared by every thread of the process,
// so that items collected side by side never hammer a site they all read from.
//   auto slot = processHostSlots().acquire(hostKey(url), settings().maxPerHost);
//   ... one request or transfer ...
//   // the slot ends with its scope (or release())
#pragma once

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace tv::http {

// The host an address talks to, as "host:port" in lower case with the scheme's default port
// filled in ("http://Example.com/a" → "example.com:80"); "" when the address does not parse.
std::string hostKey(std::string_view url);

class HostSlots {
 public:
  // One held place for a host; ends with its scope. Movable, not copyable.
  class Slot {
   public:
    Slot() = default;
    Slot(Slot&& other) noexcept;
    Slot& operator=(Slot&& other) noexcept;
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;
    ~Slot() { release(); }
    // Gives the place back (once; later calls do nothing).
    void release();

   private:
    friend class HostSlots;
    HostSlots* owner_ = nullptr;
    std::string host_;
    std::thread::id thread_;
  };

  // Waits until fewer than limit threads hold a place for host, then holds one until the Slot
  // ends. A thread that already holds a place for host gets another at once and still counts
  // once: a transfer nested in another on the same thread (a page fetched while a file
  // transfer to the same site is open) never waits for itself. A thread that holds a place
  // for another host does not wait either (it may go over the limit): two threads, each with
  // a transfer open, waiting for each other's host would wait forever. A limit below 1
  // counts as 1; an empty host is not limited (an empty Slot comes back at once).
  Slot acquire(const std::string& host, int limit);
  // The threads that hold a place for host right now.
  int holders(const std::string& host) const;

 private:
  void giveBack(const std::string& host, std::thread::id thread);

  mutable std::mutex mutex_;
  std::condition_variable freed_;
  // Per host: the holding threads and how many places each holds.
  std::map<std::string, std::map<std::thread::id, int>, std::less<>> hosts_;
  // Per thread: the places it holds, whatever the host.
  std::map<std::thread::id, int> threads_;
};

// The slots every fetch path of this process goes through.
HostSlots& processHostSlots();

}  // namespace tv::http
