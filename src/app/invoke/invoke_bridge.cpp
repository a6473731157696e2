// Request lines of the invoke bridge: parse, create or find the object, call the member,
// and write the result, the by-reference arguments and the handle back as JSON.
#include "app/invoke/invoke_bridge.h"

#include <istream>
#include <ostream>

#include "platform/automation/error.h"
#include "platform/automation/registry.h"
#include "platform/pagehost/memory_host.h"

namespace tv::app {
namespace {

constexpr const char* kSource = "tolvamer invoke";

[[noreturn]] void badRequest(const std::string& description) {
  throw AutomationError(err::InvalidProcedureCall, kSource, description);
}

bool isBlankLine(std::string_view line) {
  return line.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

std::string dumpLine(const Json& j) {
  // Invalid UTF-8 in a member's text must not cost the answer: it is replaced by U+FFFD.
  return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

Json errorAnswer(int32_t number, const std::string& source, const std::string& description) {
  Json e;
  e["number"] = number;
  e["source"] = source;
  e["description"] = description;
  return Json{{"error", std::move(e)}};
}

CallKind callKindOf(const Json& request) {
  auto it = request.find("kind");
  if (it == request.end()) return CallKind::Method;
  if (!it->is_string()) badRequest("\"kind\" must be \"method\", \"get\" or \"let\"");
  const std::string& kind = it->get_ref<const std::string&>();
  if (kind == "method") return CallKind::Method;
  if (kind == "get") return CallKind::PropertyGet;
  if (kind == "let") return CallKind::PropertyLet;
  badRequest("\"kind\" must be \"method\", \"get\" or \"let\", not \"" + kind + "\"");
}

bool flag(const Json& request, const char* name) {
  auto it = request.find(name);
  if (it == request.end()) return false;
  if (!it->is_boolean()) badRequest(std::string("\"") + name + "\" must be true or false");
  return it->get<bool>();
}

}  // namespace

InvokeBridge::InvokeBridge(const std::string& siteRoot) {
  if (siteRoot.empty()) return;
  auto server = std::make_shared<page::MemoryServer>();
  server->siteRoot = siteRoot;
  server->pagePath = "/";
  page_.server = std::move(server);
}

Json InvokeBridge::answer(const Json& request) {
  if (!request.is_object()) badRequest("A request must be a JSON object");
  static const char* const known[] = {"progid", "handle", "member", "kind", "args", "keep", "release"};
  for (const auto& [key, value] : request.items()) {
    bool ok = false;
    for (const char* k : known) ok = ok || key == k;
    if (!ok) badRequest("Unknown request field \"" + key + "\"");
  }
  bool hasProgID = request.contains("progid");
  bool hasHandle = request.contains("handle");
  if (hasProgID == hasHandle) badRequest("A request names either \"progid\" or \"handle\"");
  CallKind kind = callKindOf(request);
  bool keep = flag(request, "keep");
  bool release = flag(request, "release");
  std::optional<std::string> member;
  if (auto it = request.find("member"); it != request.end()) {
    if (!it->is_string()) badRequest("\"member\" must be a text");
    member = it->get<std::string>();
  }
  const Json noArgs = Json::array();
  const Json* jsonArgs = &noArgs;
  if (auto it = request.find("args"); it != request.end()) {
    if (!it->is_array()) badRequest("\"args\" must be an array");
    jsonArgs = &*it;
  }
  if (!member && jsonArgs->size() > 0) badRequest("Arguments without a \"member\"");
  if (!member && hasHandle && !release) badRequest("A request with a \"handle\" names a \"member\" or \"release\"");

  // The arguments are read before anything is created, so a bad argument changes nothing.
  Args args;
  args.reserve(jsonArgs->size());
  for (const auto& a : *jsonArgs) args.push_back(variantFromJson(a, handles_));

  std::shared_ptr<Dispatch> object;
  std::optional<int64_t> handle;
  if (hasProgID) {
    const Json& progid = request["progid"];
    if (!progid.is_string()) badRequest("\"progid\" must be a text");
    object = CreateObject(progid.get<std::string>());
    if (!object) throw AutomationError(err::CannotCreateObject, kSource,
                                       "ActiveX component can't create object: '" + progid.get<std::string>() + "'");
  } else {
    const Json& h = request["handle"];
    if (!h.is_number_integer()) badRequest("\"handle\" must be a whole number");
    object = handles_.find(h.get<int64_t>());
    handle = h.get<int64_t>();
  }

  Variant result;
  if (member) result = object->invoke(*member, kind, args);

  // A new object is kept only once its call succeeded, so a failed line leaves no handle
  // behind that the caller never learnt.
  bool keptHere = hasProgID && keep;
  if (keptHere) handle = handles_.keep(object);
  Json out;
  try {
    out["result"] = variantToJson(result, handles_);
    Json byref = Json::array();
    for (const auto& a : args) byref.push_back(variantToJson(a, handles_));
    out["byref"] = std::move(byref);
  } catch (...) {
    if (keptHere) handles_.release(*handle);
    throw;
  }
  if (release && handle) {
    handles_.release(*handle);
    handle.reset();
  }
  if (handle) out["handle"] = *handle;
  return out;
}

std::optional<std::string> InvokeBridge::handleLine(std::string_view line) {
  if (isBlankLine(line)) return std::nullopt;
  Json reply;
  // Every line is one call of a page of the bridge's site (or of no page at all).
  page::PageScope scope(page_);
  try {
    Json request = Json::parse(line.begin(), line.end());
    reply = answer(request);
  } catch (const Json::parse_error& e) {
    reply = errorAnswer(err::InvalidProcedureCall, kSource, std::string("Invalid JSON: ") + e.what());
  } catch (const AutomationError& e) {
    reply = errorAnswer(e.number, e.source, e.description);
  } catch (const std::exception& e) {
    reply = errorAnswer(err::InternalError, kSource, e.what());
  } catch (...) {
    // Anything else a member may throw (a page end without a page) is still one answer.
    reply = errorAnswer(err::InternalError, kSource, "The call ended without a result");
  }
  try {
    return dumpLine(reply);
  } catch (const std::exception& e) {
    return dumpLine(errorAnswer(err::InternalError, kSource, e.what()));
  }
}

int runInvokeLoop(std::istream& in, std::ostream& out, const std::string& siteRoot) {
  InvokeBridge bridge(siteRoot);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (auto reply = bridge.handleLine(line)) out << *reply << '\n' << std::flush;
  }
  return 0;
}

}  // namespace tv::app
