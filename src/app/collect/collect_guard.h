// Keeps browser runs and headless runs of one item apart in the web host: a run's list stage
// and capture requests hold the item's run lock while they are served, and are refused while
// another run (a `tolvamer collect`, another tab) holds it. A request waits a little for the
// lock first: the browser asks for a run's next page as soon as the script arrives, which can
// be before the request that sent it has ended and let the lock go.
#pragma once

#include <chrono>
#include <string>

#include "platform/web/server.h"

namespace tv::app {

// The text a refused request shows.
inline constexpr std::string_view kRunBusyText =
    "此采集项目正在由另一个采集任务（如 tolvamer collect）运行，为免两次运行共用同一个采集列表文件，本次请求未执行。请等它结束后再试。";

// The guard for the web host: locks in dataFolder, as `tolvamer collect` does, waiting up to
// `wait` for a lock another request or run holds.
web::PageGuard collectPageGuard(std::string dataFolder,
                                std::chrono::milliseconds wait = std::chrono::milliseconds(10000));

}  // namespace tv::app
