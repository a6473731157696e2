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

// One item's run as it goes: the request, the in-memory host its pages run in, the watcher
// of their results and what the run has come to.
struct ItemRunState {
  const ItemRunRequest& req;
  ItemRunResult& result;
  page::MemoryHost& host;
  RunWatcher& watcher;
  std::string script;  // the host page's file name the run's refreshes stay on
  int32_t lastPage = -1;  // the line the previous capture request took
};

// The list stage: the first capture request it leads to, or nullopt when the run ends there —
// done (ok) when the list holds nothing new, else marked listFailed with why in its message.
// An unfinished earlier run is gone on with unless the request asks to start over.
std::optional<collect::NextStep> runListStage(ItemRunState& s) {
  const std::string out = request(s.host, *s.req.page, "action=begin&ChannelID=" + std::to_string(s.req.channelId) +
                                                         "&ItemID=" + std::to_string(s.req.itemId) +
                                                         (s.req.restart ? "&resume=0" : "&resume=1"));
  auto step = collect::nextStepOf(out, s.script, s.req.itemId);
  if (s.result.nothingNew && step && step->action == "yes") {
    // Nothing new on the list: the run is done without a line.
    s.watcher.listed(0);
    s.result.ok = true;
    s.result.succeeded = succeededOf(s.host);
    return std::nullopt;
  }
  if (step && step->action == "savenew") {
    if (s.watcher.listStage) s.watcher.listed(*s.watcher.listStage);
    return step;
  }
  // The list stage answers with an alert or an error table instead of its refresh.
  s.result.listFailed = true;
  s.result.message = joined(s.watcher.listMessages);
  if (s.result.message.empty()) s.result.message = collect::pageMessage(out);
  if (s.result.message.empty()) s.result.message = "the list stage ended without starting the captures";
  return std::nullopt;
}

// One capture request, after the step's pause: the request after it, or nullopt when the
// run ends here (ok when the summary came, else why in the message).
std::optional<collect::NextStep> runCaptureStep(ItemRunState& s, const collect::NextStep& step,
                                                const std::function<void(int)>& pause) {
  pause(step.delayMs);
  s.watcher.lineAnswered = false;
  s.watcher.endMessage.clear();
  const std::string out = request(s.host, *s.req.page, step.query);
  if (!s.watcher.endMessage.empty()) {
    // The list file could not be read: the run ends here.
    s.result.message = s.watcher.endMessage;
    return std::nullopt;
  }
  auto next = collect::nextStepOf(out, s.script, s.req.itemId);
  if (!next) {
    s.result.message = collect::pageMessage(out);
    if (s.result.message.empty()) s.result.message = "a capture request did not lead to the next one";
    return std::nullopt;
  }
  if (next->action == "yes") {
    s.result.ok = true;
    return std::nullopt;
  }
  // Each request must move on by one line, or the chain would never end.
  if (!s.watcher.lineAnswered || next->page <= s.watcher.currentPage || s.watcher.currentPage <= s.lastPage) {
    s.result.message = "the run stopped: the pages did not move on to the next line";
    return std::nullopt;
  }
  s.lastPage = s.watcher.currentPage;
  return next;
}

// What the stop button asks for, before the next line: the summary, which ends the run.
void stopBefore(ItemRunState& s, const collect::NextStep& next) {
  std::string d;
  if (size_t at = next.query.find("&D="); at != std::string::npos)
    d = next.query.substr(at + 3, next.query.find('&', at + 3) - at - 3);
  request(s.host, *s.req.page, "action=yes&ChannelID=" + std::to_string(s.req.channelId) + "&D=" + d + "&page=" +
                                   std::to_string(next.page));
  s.result.stopped = true;
  s.result.message = "stopped";
}

// The totals the run closes with: the pages' count of stored lines and, when lines failed
// and nothing else was said, how many and why.
void closeRun(ItemRunState& s) {
  s.result.succeeded = succeededOf(s.host);
  if (s.result.failed > 0 && s.result.message.empty())
    s.result.message = std::to_string(s.result.failed) + " of " + std::to_string(s.result.done) +
                       " lines failed: " + joined(s.result.failures);
}

}  // namespace

ItemRunResult runItem(const ItemRunRequest& req, ProgressReporter& progress, const std::function<void(int)>& sleepMs) {
  ItemRunResult result;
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
  ItemRunState state{req, result, host, watcher, scriptFileNameOf(*req.page)};
  auto pause = [&](int ms) {
    if (ms > 0 && sleepMs) sleepMs(std::min(ms, kLongestPauseMs));
  };

  try {
    std::optional<collect::NextStep> step = runListStage(state);
    if (!step) {
      host::resetThreadState();
      return result;  // the list stage ended the run: result says how
    }
    // Every capture request leads to the next until the summary, a stop or a fault ends the run.
    while (step) {
      std::optional<collect::NextStep> next = runCaptureStep(state, *step, pause);
      if (next && req.stopRequested && req.stopRequested()) {
        stopBefore(state, *next);
        break;
      }
      step = std::move(next);
    }
  } catch (const std::exception& e) {
    result.message = e.what();
  } catch (const page::PageEnd&) {
    result.message = "the page ended unexpectedly";
  }
  closeRun(state);
  host::resetThreadState();
  return result;
}

}  // namespace tv::app
