// Keeps browser runs and headless runs of one item apart in the web host: a run's list stage
// and capture requests hold the item's run lock while they are served, and are refused while
// another run (a `tolvamer collect`, another tab) holds it.
#pragma once

#include <string>

#include "platform/web/server.h"

namespace tv::app {

// The text a refused request shows.
inline constexpr std::string_view kRunBusyText =
    "此采集项目正在由另一个采集任务（如 tolvamer collect）运行，为免两次运行共用同一个采集列表文件，本次请求未执行。请等它结束后再试。";

// The guard for the web host: locks in dataFolder, as `tolvamer collect` does.
web::PageGuard collectPageGuard(std::string dataFolder);

}  // namespace tv::app
