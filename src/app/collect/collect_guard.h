// Keeps browser runs and headless runs of one item apart in the web host: a browser run holds
// the item's run lock from its list stage to its summary or stop, so another tab's run and a
// `tolvamer collect` of the item are refused meanwhile. A run that stops sending requests (a
// closed tab) lets the lock lapse after a while. A request that finds the lock held by a
// `tolvamer collect` waits a little for it first.
#pragma once

#include <chrono>
#include <string>

#include "platform/pagehost/redis_store.h"
#include "platform/web/server.h"

namespace tv::app {

// The text a refused request shows (the web host adds a link back to the item list).
inline constexpr std::string_view kRunBusyText =
    "此采集项目正在由另一个采集任务（另一个浏览器窗口，或 tolvamer collect）运行，为免两次运行共用同一个采集列表文件，本次请求未执行。请等它结束后再试。";

// The guard for the web host: locks in dataFolder, as `tolvamer collect` does, waiting up to
// `wait` for a lock held elsewhere; a browser run that sends no request for `lapse` gives
// its lock up.
web::PageGuard collectPageGuard(std::string dataFolder,
                                std::chrono::milliseconds wait = std::chrono::milliseconds(10000),
                                std::chrono::milliseconds lapse = std::chrono::milliseconds(120000));

// The same guard with the locks in Redis, for servers that share no data folder: a browser
// run's lock belongs to its signed-in session, whichever server serves its requests, and
// lapses after `lapse` without one.
web::PageGuard collectPageGuard(std::shared_ptr<page::RedisClient> redis,
                                std::chrono::milliseconds wait = std::chrono::milliseconds(10000),
                                std::chrono::milliseconds lapse = std::chrono::milliseconds(120000));

}  // namespace tv::app
