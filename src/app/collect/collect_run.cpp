// Playing one item's run request by request through the in-memory host.
#include "app/collect/collect_run.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "collect/common/capture_result.h"
#include "collect/common/run_history.h"
#include "collect/common/run_page.h"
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

namespace {

// What the run's pages tell, as data, while they run on this thread.
class RunWatcher : public collect::RunObserver {
 public:
  RunWatcher(ItemRunResult& result, ProgressReporter& progress) : result_(result), progress_(progress) {}

  void listStageEnded(std::optional<int32_t> lines, const std::vector<std::string>& messages) override {
    listStage = lines;
    listMessages = messages;
  }
  void listFacts(const ListFacts& facts) override {
    result_.listPages = facts.pages;
    result_.notModified = facts.notModified;
    result_.nothingNew = facts.nothingNew;
    result_.resumedFrom = facts.resumedFrom;
  }
  void lineStarting(int32_t page, int32_t lines) override {
    lineAnswered = true;
    currentPage = page;
    listed(lines);
  }
  void lineCaptured(int32_t page, int32_t lines, const collect::CaptureResult& r) override {
    result_.done = page + 1;
    switch (r.outcome) {
      case collect::LineOutcome::Stored:
        ++result_.stored;
        break;
      case collect::LineOutcome::SkippedDuplicate:
      case collect::LineOutcome::SkippedByRule:
        ++result_.skipped;
        if (r.knownLink) ++result_.known;
        break;
      case collect::LineOutcome::Failed:
        ++result_.failed;
        if (result_.failures.size() < collect::kRunMessagesKept)
          result_.failures.push_back((r.title.empty() ? "" : r.title + ": ") + r.message);
        break;
    }
    result_.bytes += r.bytes;
    progress_.article(result_.done, lines, result_.stored, r);
  }
  void transfer(const collect::TransferProgress& t) override { progress_.transfer(t); }
  void runEnded(std::string_view outcome, const std::string& message) override {
    (void)outcome;
    endMessage = message;
  }

  void listed(int32_t lines) {
    if (listedOnce) return;
    listedOnce = true;
    result_.total = lines;
    progress_.listed(lines);
  }

  std::optional<int32_t> listStage;
  std::vector<std::string> listMessages;
  std::string endMessage;  // why the run ended before its lines were done
  bool lineAnswered = false;  // the last capture request reached its line
  int32_t currentPage = -1;   // the line it captured

 private:
  ItemRunResult& result_;
  ProgressReporter& progress_;
  bool listedOnce = false;
};

std::string joined(const std::vector<std::string>& messages) {
  std::string out;
  for (const auto& m : messages) out += (out.empty() ? "" : "; ") + m;
  return out;
}

}  // namespace

ItemRunResult runItem(const ItemRunRequest& req, ProgressReporter& progress, const std::function<void(int)>& sleepMs) {
  ItemRunResult result;
  const std::string script = scriptFileNameOf(*req.page);
  page::MemoryHost host;
  // The list file lies beside the admin page, where the web host's MapPath puts it.
  host.setSiteRoot(req.config->siteRoot);
  host.setPagePath(req.page->path);
  host.session().Set("AdminName", Variant(req.admin));
  host.session().Set(collect::kRunViaSessionKey, Variant(std::string("tolvamer collect")));
  // The pages run on this thread and tell what became of each line, and how a transfer
  // moves, to the watcher; the page text is only followed for its next request.
  RunWatcher watcher(result, progress);
  collect::ScopedRunObserver watching(watcher);

  auto pause = [&](int ms) {
    if (ms > 0 && sleepMs) sleepMs(std::min(ms, kLongestPauseMs));
  };

  try {
    std::string out = request(host, *req.page, "action=begin&ChannelID=" + std::to_string(req.channelId) +
                                                     "&ItemID=" + std::to_string(req.itemId) +
                                                     (req.restart ? "&resume=0" : "&resume=1"));
    auto step = collect::nextStepOf(out, script, req.itemId);
    if (result.nothingNew && step && step->action == "yes") {
      // Nothing new on the list: the run is done without a line.
      watcher.listed(0);
      result.ok = true;
      result.succeeded = succeededOf(host);
      host::resetThreadState();
      return result;
    }
    if (!step || step->action != "savenew") {
      // The list stage answers with an alert or an error table instead of its refresh.
      result.listFailed = true;
      result.message = joined(watcher.listMessages);
      if (result.message.empty()) result.message = collect::pageMessage(out);
      if (result.message.empty()) result.message = "the list stage ended without starting the captures";
      host::resetThreadState();
      return result;
    }
    if (watcher.listStage) watcher.listed(*watcher.listStage);
    int32_t lastPage = -1;
    for (;;) {
      pause(step->delayMs);
      watcher.lineAnswered = false;
      watcher.endMessage.clear();
      out = request(host, *req.page, step->query);
      if (!watcher.endMessage.empty()) {
        // The list file could not be read: the run ends here.
        result.message = watcher.endMessage;
        break;
      }
      auto next = collect::nextStepOf(out, script, req.itemId);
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
      if (!watcher.lineAnswered || next->page <= watcher.currentPage || watcher.currentPage <= lastPage) {
        result.message = "the run stopped: the pages did not move on to the next line";
        break;
      }
      lastPage = watcher.currentPage;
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
  if (result.failed > 0 && result.message.empty())
    result.message = std::to_string(result.failed) + " of " + std::to_string(result.done) +
                     " lines failed: " + joined(result.failures);
  host::resetThreadState();
  return result;
}

}  // namespace tv::app
