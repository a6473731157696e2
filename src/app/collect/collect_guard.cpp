// The web host's guard over collection runs.
#include "app/collect/collect_guard.h"

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "app/collect/collect_lock.h"
#include "app/collect/collect_options.h"
#include "platform/text/strings.h"
#include "toolkit/vbprocess.h"

namespace tv::app {

namespace {

using Clock = std::chrono::steady_clock;

// One browser run: the lock it holds, whose run it is, and when it was last asked for.
struct BrowserRun {
  std::unique_ptr<RunLock> lock;
  std::string owner;  // the signed-in session running it
  Clock::time_point lastUse;
  int serving = 0;    // its requests being served now
};

// The browser runs of one web host, and the thread that lets lapsed ones go.
class RunTable : public std::enable_shared_from_this<RunTable> {
 public:
  RunTable(std::string dataFolder, std::chrono::milliseconds wait, std::chrono::milliseconds lapse)
      : dataFolder_(std::move(dataFolder)), wait_(wait), lapse_(lapse) {}
  ~RunTable() {
    {
      std::lock_guard lock(mutex_);
      quit_ = true;
    }
    wake_.notify_all();
    if (reaper_.joinable()) reaper_.join();
  }

  void startReaper() {
    reaper_ = std::thread([this] {
      std::unique_lock lock(mutex_);
      while (!quit_) {
        wake_.wait_for(lock, std::min<std::chrono::milliseconds>(lapse_ / 4 + std::chrono::milliseconds(1),
                                                                 std::chrono::seconds(5)));
        dropLapsed(Clock::now());
      }
    });
  }

  std::shared_ptr<void> ask(const web::HostPage& page, const page::Request& request, std::string& refusal) {
    const CollectKind* kind = collectKindOfProgID(page.progid);
    if (!kind) return nullptr;
    const std::string action = text::Trim(text::LCase(request.Item("action")));
    const std::string owner = request.Cookie(web::kSessionCookie);
    if (action == "yes") {  // the summary, reached at the end or by the stop button
      std::lock_guard lock(mutex_);
      std::erase_if(runs_, [&](const auto& r) { return r.first.first == kind->name && r.second.owner == owner; });
      return nullptr;
    }
    if (action != "begin" && action != "savenew") return nullptr;
    // The item number as the page reads it, whatever its spelling ("1.0", "+1", "1e0").
    const int32_t item = toolkit::VBProcess::numberOf(Variant(request.Item("ItemID")));
    if (item <= 0) return nullptr;
    const Key key{kind->name, item};

    std::unique_lock lock(mutex_);
    dropLapsed(Clock::now());
    if (auto it = runs_.find(key); it != runs_.end()) {
      // A run of this item is going on: only its own next requests go ahead.
      if (action == "begin" || it->second.owner != owner) {
        refusal = std::string(kRunBusyText);
        return nullptr;
      }
      return serve(key);
    }
    lock.unlock();
    // No browser run of the item here: take the lock (a `tolvamer collect` may hold it).
    auto runLock = std::make_unique<RunLock>();
    const std::string path = RunLock::pathFor(dataFolder_, kind->name, item);
    const auto deadline = Clock::now() + wait_;
    try {
      while (!runLock->tryAcquire(path)) {
        if (Clock::now() >= deadline) {
          refusal = std::string(kRunBusyText);
          return nullptr;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
      }
    } catch (const std::exception&) {
      return nullptr;  // no lock file can be made: the page runs as it always did
    }
    lock.lock();
    if (runs_.count(key)) {  // another tab got here first meanwhile
      refusal = std::string(kRunBusyText);
      return nullptr;
    }
    runs_[key] = BrowserRun{std::move(runLock), owner, Clock::now(), 0};
    return serve(key);
  }

 private:
  using Key = std::pair<std::string, int32_t>;

  // Marks a request of the run as being served until what it returns is released.
  std::shared_ptr<void> serve(const Key& key) {  // caller holds mutex_
    ++runs_[key].serving;
    auto self = shared_from_this();
    return std::shared_ptr<void>(new Key(key), [self](Key* k) {
      {
        std::lock_guard lock(self->mutex_);
        if (auto it = self->runs_.find(*k); it != self->runs_.end()) {
          --it->second.serving;
          it->second.lastUse = Clock::now();
        }
      }
      delete k;
    });
  }

  void dropLapsed(Clock::time_point now) {  // caller holds mutex_
    std::erase_if(runs_, [&](const auto& r) { return r.second.serving == 0 && now - r.second.lastUse > lapse_; });
  }

  std::string dataFolder_;
  std::chrono::milliseconds wait_, lapse_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::map<Key, BrowserRun> runs_;
  bool quit_ = false;
  std::thread reaper_;
};

}  // namespace

web::PageGuard collectPageGuard(std::string dataFolder, std::chrono::milliseconds wait,
                                std::chrono::milliseconds lapse) {
  auto table = std::make_shared<RunTable>(std::move(dataFolder), wait, lapse);
  table->startReaper();
  return [table](const web::HostPage& page, const page::Request& request, std::string& refusal) {
    return table->ask(page, request, refusal);
  };
}

}  // namespace tv::app
