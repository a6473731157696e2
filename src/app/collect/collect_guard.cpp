// The web host's guard over a collection run's requests.
#include "app/collect/collect_guard.h"

#include <memory>
#include <thread>

#include "app/collect/collect_lock.h"
#include "app/collect/collect_options.h"
#include "platform/text/strings.h"

namespace tv::app {

namespace {

// ItemID as the pages read it: a positive whole number, else 0 (the page then refuses it itself).
int32_t itemOf(const page::Request& request) {
  std::string v = text::Trim(request.Item("ItemID"));
  if (v.empty() || v.size() > 9 || v.find_first_not_of("0123456789") != std::string::npos) return 0;
  return static_cast<int32_t>(std::stol(v));
}

}  // namespace

web::PageGuard collectPageGuard(std::string dataFolder, std::chrono::milliseconds wait) {
  return [dataFolder = std::move(dataFolder), wait](const web::HostPage& page, const page::Request& request,
                                                    std::string& refusal) -> std::shared_ptr<void> {
    const CollectKind* kind = collectKindOfProgID(page.progid);
    if (!kind) return nullptr;
    const std::string action = text::Trim(text::LCase(request.Item("action")));
    if (action != "begin" && action != "savenew") return nullptr;
    const int32_t item = itemOf(request);
    if (item <= 0) return nullptr;
    auto lock = std::make_shared<RunLock>();
    const std::string path = RunLock::pathFor(dataFolder, kind->name, item);
    const auto deadline = std::chrono::steady_clock::now() + wait;
    try {
      while (!lock->tryAcquire(path)) {
        if (std::chrono::steady_clock::now() >= deadline) {
          refusal = std::string(kRunBusyText);
          return nullptr;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
      }
    } catch (const std::exception&) {
      return nullptr;  // no lock file can be made: the page runs as it always did
    }
    return lock;
  };
}

}  // namespace tv::app
