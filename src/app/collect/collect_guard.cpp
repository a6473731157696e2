// The web host's guard over collection runs.
#include "app/collect/collect_guard.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "app/collect/collect_lock.h"
#include "app/collect/collect_options.h"
#include "app/collect/redis_run_lock.h"
#include "platform/text/strings.h"
#include "toolkit/vbprocess.h"

namespace tv::app {

namespace {

// Wall time: it is compared with the lock file's modification time, which the other servers
// of the site set when they serve the run's requests.
using Clock = std::chrono::system_clock;

// Whose run it is, as written into the lock file: a digest of the session id (the id itself
// is a secret and stays out of files).
std::string ownerToken(const page::Request& request) {
  const std::string session = request.Cookie(web::kSessionCookie);
  if (session.empty()) return "";
  unsigned char digest[16];
  crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(session.data()), session.size(),
                     nullptr, 0);
  char hex[sizeof digest * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
  return hex;
}

std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The lock file's owner line: the second line the holder wrote.
std::string noteOf(const std::string& text) {
  size_t first = text.find('\n');
  if (first == std::string::npos) return "";
  return text.substr(first + 1, text.find('\n', first + 1) - first - 1);
}

// Marks that the run is still going: another server of the site is serving its requests.
void touch(const std::string& path) { ::utimensat(AT_FDCWD, path.c_str(), nullptr, 0); }

// Asks the holder of a lock file to end the run: the summary was served elsewhere.
void markEnded(const std::string& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return;
  if (::write(fd, "end\n", 4) < 0) {
    // The run then lapses instead.
  }
  ::close(fd);
}

// One browser run: the lock it holds, whose run it is, and when it was last asked for.
struct BrowserRun {
  std::unique_ptr<RunLock> lock;
  std::string path;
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
        // The runs kept renew their claim, so a `tolvamer collect` sees this server alive.
        for (auto& [key, run] : runs_) run.lock->renew(kRunLockLease);
      }
    });
  }

  std::shared_ptr<void> ask(const web::HostPage& page, const page::Request& request, std::string& refusal) {
    const CollectKind* kind = collectKindOfProgID(page.progid);
    if (!kind) return nullptr;
    const std::string action = text::Trim(text::LCase(request.Item("action")));
    const std::string owner = ownerToken(request);
    if (action == "yes") {  // the summary, reached at the end or by the stop button
      endRunsOf(kind->commandName, owner);
      return nullptr;
    }
    if (action != "begin" && action != "savenew") return nullptr;
    // The item number as the page reads it, whatever its spelling ("1.0", "+1", "1e0").
    const int32_t item = toolkit::VBProcess::numberOf(Variant(request.Item("ItemID")));
    if (item <= 0) return nullptr;
    const Key key{kind->commandName, item};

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
    const std::string path = RunLock::pathFor(dataFolder_, kind->commandName, item);
    const auto deadline = Clock::now() + wait_;
    try {
      while (!runLock->tryAcquire(path, owner, kRunLockLease)) {
        // Another server of the site holds this session's run: its next line is served here.
        if (action == "savenew" && !owner.empty() && runLock->holderNote() == owner) {
          touch(path);
          return nullptr;
        }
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
    runs_[key] = BrowserRun{std::move(runLock), path, owner, Clock::now(), 0};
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

  void endRunsOf(const std::string& kind, const std::string& owner) {
    {
      std::lock_guard lock(mutex_);
      std::erase_if(runs_, [&](const auto& r) { return r.first.first == kind && r.second.owner == owner; });
    }
    if (owner.empty()) return;
    // A run of this session held by another server of the site ends there too.
    const std::string prefix = "collect-" + kind + "-";
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dataFolder_, ec)) {
      const std::string name = e.path().filename().string();
      if (name.rfind(prefix, 0) != 0 || !name.ends_with(".lock")) continue;
      if (noteOf(readText(e.path().string())) == owner) markEnded(e.path().string());
    }
  }

  void dropLapsed(Clock::time_point now) {  // caller holds mutex_
    auto lapsed = [&](BrowserRun& run) {
      if (run.serving > 0) return false;
      // Requests of the run served by other servers of the site show in the lock file.
      struct stat st {};
      if (::stat(run.path.c_str(), &st) == 0) {
        auto touched = Clock::time_point(std::chrono::duration_cast<Clock::duration>(
            std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
        if (touched > run.lastUse) {
          run.lastUse = touched;
          if (readText(run.path).find("\nend\n") != std::string::npos) return true;
        }
      }
      return now - run.lastUse > lapse_;
    };
    for (auto it = runs_.begin(); it != runs_.end();) it = lapsed(it->second) ? runs_.erase(it) : std::next(it);
  }

  std::string dataFolder_;
  std::chrono::milliseconds wait_, lapse_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::map<Key, BrowserRun> runs_;
  bool quit_ = false;
  std::thread reaper_;
};

// A request of a browser run under a Redis lock: the kind, the item and the session's token,
// or nullopt for a request that takes no lock.
struct GuardedRequest {
  const CollectKind* kind = nullptr;
  std::string action;
  int32_t item = 0;
  std::string token;  // "session:" + the owner digest
};
std::optional<GuardedRequest> guardedRequestOf(const web::HostPage& page, const page::Request& request) {
  GuardedRequest g;
  g.kind = collectKindOfProgID(page.progid);
  if (!g.kind) return std::nullopt;
  g.action = text::Trim(text::LCase(request.Item("action")));
  const std::string owner = ownerToken(request);
  g.token = owner.empty() ? std::string() : "session:" + owner;
  if (g.action == "yes") return g;
  if (g.action != "begin" && g.action != "savenew") return std::nullopt;
  g.item = toolkit::VBProcess::numberOf(Variant(request.Item("ItemID")));
  if (g.item <= 0) return std::nullopt;
  return g;
}

std::shared_ptr<void> askRedis(const std::shared_ptr<page::RedisClient>& redis, std::chrono::milliseconds wait,
                               std::chrono::milliseconds lapse, const web::HostPage& page, const page::Request& request,
                               std::string& refusal) {
  auto g = guardedRequestOf(page, request);
  if (!g) return nullptr;
  try {
    if (g->action == "yes") {  // the summary, reached at the end or by the stop button
      if (!g->token.empty()) RedisRunLock::releaseAllOf(*redis, g->kind->commandName, g->token);
      return nullptr;
    }
    RedisRunLock lockOfItem(redis, g->kind->commandName, g->item);
    RedisRunLock* lock = &lockOfItem;
    // The session's own run goes on, whichever server took its lock.
    const bool own = g->action == "savenew" && !g->token.empty() && lock->renewAs(g->token, lapse);
    if (!own) {
      const auto deadline = Clock::now() + wait;
      while (!lock->tryAcquire(lapse, "browser", g->token)) {
        if (Clock::now() >= deadline) {
          refusal = std::string(kRunBusyText);
          return nullptr;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
      }
      lock->listUnderToken(g->kind->commandName, lapse);
      lock->detach();
    }
    // The lapse counts from the end of the request; the lock stays in Redis after it.
    const std::string token = g->token;
    return std::shared_ptr<void>(new int(0), [redis, kind = g->kind->commandName, item = g->item, token, lapse](int* p) {
      delete p;
      try {
        if (!token.empty()) RedisRunLock(redis, kind, item).renewAs(token, lapse);
      } catch (const std::exception&) {
        // Redis did not answer: the lock lapses from the request's start instead.
      }
    });
  } catch (const std::exception&) {
    return nullptr;  // Redis cannot be reached: the page runs as it always did
  }
}

}  // namespace

web::PageGuard collectPageGuard(std::shared_ptr<page::RedisClient> redis, std::chrono::milliseconds wait,
                                std::chrono::milliseconds lapse) {
  return [redis, wait, lapse](const web::HostPage& page, const page::Request& request, std::string& refusal) {
    return askRedis(redis, wait, lapse, page, request, refusal);
  };
}

web::PageGuard collectPageGuard(std::string dataFolder, std::chrono::milliseconds wait,
                                std::chrono::milliseconds lapse) {
  auto table = std::make_shared<RunTable>(std::move(dataFolder), wait, lapse);
  table->startReaper();
  return [table](const web::HostPage& page, const page::Request& request, std::string& refusal) {
    return table->ask(page, request, refusal);
  };
}

}  // namespace tv::app
