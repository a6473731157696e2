// Playing one item's run request by request through the in-memory host.
#include "app/collect/collect_run.h"

#include <algorithm>
#include <memory>

#include "collect/common/run_history.h"
#include "host/context.h"
#include "platform/automation/convert.h"
#include "platform/automation/registry.h"
#include "platform/pagehost/memory_host.h"
#include "platform/text/strings.h"

namespace tv::app {

namespace {

// One page request, as the web host serves a host page: create the class by ProgID, set
// the configured properties, call the configured members, release the object in the page.
std::string request(page::MemoryHost& host, const web::HostPage& hostPage, const std::string& query) {
  host.newRequest();
  host.setQuery(query);
  host.run([&] {
    std::shared_ptr<Dispatch> object = CreateObject(hostPage.progid);
    for (const auto& [name, value] : hostPage.properties) object->let(name, value);
    for (const auto& method : hostPage.methods) object->call(method);
    object.reset();
  });
  return host.output();
}

int64_t succeededOf(page::MemoryHost& host) {
  try {
    return toLong(host.session().Get("SucceedCount"));
  } catch (const std::exception&) {
    return 0;
  }
}

// A page answer longer than this many seconds' pause is not what any setting means.
constexpr int kLongestPauseMs = 600000;

}  // namespace

std::string scriptFileNameOf(const web::HostPage& page) {
  for (const auto& [name, value] : page.properties)
    if (text::EqualsNoCase(name, "ScriptFileName") && value.isString()) return value.asString();
  size_t slash = page.path.rfind('/');
  return slash == std::string::npos ? page.path : page.path.substr(slash + 1);
}

ItemRunResult runItem(const ItemRunRequest& req, ProgressReporter& progress, const std::function<void(int)>& sleepMs) {
  ItemRunResult result;
  const std::string script = scriptFileNameOf(*req.page);
  page::MemoryHost host;
  // The list file lies beside the admin page, where the web host's MapPath puts it.
  host.setSiteRoot(req.config->siteRoot);
  host.setPagePath(req.page->path);
  host.session().Set("AdminName", Variant(req.admin));
  host.session().Set(collect::kRunViaSessionKey, Variant(std::string("tolvamer collect")));
  // A capture streams its progress block first and, while it downloads, the transfer's
  // scripts: the terminal follows them as the browser would.
  bool listed = false;
  host.setStreamObserver([&](std::string_view piece) {
    if (!listed) {
      if (auto line = collect::progressOf(piece)) {
        result.total = line->lines;
        progress.listed(result.total);
        listed = true;
      }
    }
    if (auto t = collect::transferReportOf(piece)) progress.transfer(*t);
  });

  auto pause = [&](int ms) {
    if (ms > 0 && sleepMs) sleepMs(std::min(ms, kLongestPauseMs));
  };

  try {
    std::string out = request(host, *req.page, "action=begin&ChannelID=" + std::to_string(req.channelId) +
                                                     "&ItemID=" + std::to_string(req.itemId));
    auto step = collect::nextStepOf(out, script, req.itemId);
    if (!step || step->action != "savenew") {
      // The list stage answers with an alert or an error table instead of its refresh.
      result.listFailed = true;
      result.message = collect::pageMessage(out);
      if (result.message.empty()) result.message = "the list stage ended without starting the captures";
      host::resetThreadState();
      return result;
    }
    int32_t lastPage = -1;
    for (;;) {
      pause(step->delayMs);
      out = request(host, *req.page, step->query);
      auto line = collect::progressOf(out);
      if (!line) {
        // No progress block: the list file could not be read, or the page failed.
        result.message = collect::pageMessage(out);
        if (result.message.empty()) result.message = "a capture request answered without its progress block";
        break;
      }
      if (!listed) {
        result.total = line->lines;
        progress.listed(result.total);
        listed = true;
      }
      auto next = collect::nextStepOf(out, script, req.itemId);
      if (line->page < line->lines) {
        result.done = line->page + 1;
        const int64_t before = result.succeeded;
        result.succeeded = succeededOf(host);
        const collect::ArticleReport report = collect::articleReportOf(out);
        if (!report.error.empty()) {
          ++result.failed;
        } else if (result.succeeded <= before) {
          ++result.skipped;
        }
        progress.article(result.done, result.total, result.succeeded, report);
      }
      if (!next) {
        result.message = collect::pageMessage(out);
        if (result.message.empty()) result.message = "a capture request did not lead to the next one";
        break;
      }
      if (next->action == "yes") {
        result.ok = true;
        break;
      }
      // Each request must move on by one line, or the chain would never end.
      if (next->page <= line->page || next->page <= lastPage) {
        result.message = "the run stopped: the pages did not move on to the next line";
        break;
      }
      lastPage = line->page;
      if (req.stopRequested && req.stopRequested()) {
        // What the stop button asks for: the summary, which ends the run.
        std::string d;
        if (size_t at = next->query.find("&D="); at != std::string::npos)
          d = next->query.substr(at + 3, next->query.find('&', at + 3) - at - 3);
        request(host, *req.page, "action=yes&ChannelID=" + std::to_string(req.channelId) + "&D=" + d + "&page=" +
                                     std::to_string(next->page));
        result.stopped = true;
        result.message = "stopped";
        break;
      }
      step = std::move(next);
    }
  } catch (const std::exception& e) {
    result.message = e.what();
  } catch (const page::PageEnd&) {
    result.message = "the page ended unexpectedly";
  }
  result.succeeded = succeededOf(host);
  host::resetThreadState();
  return result;
}

}  // namespace tv::app
