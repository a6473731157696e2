// The process-wide ProgID registry.
#include "platform/automation/registry.h"

#include <algorithm>
#include <map>
#include <mutex>


namespace tv {
namespace {

// The mutex guards the map. The key is the trimmed, lower-cased ProgID, and the value keeps the
// spelling as registered so registeredProgIDs can return it.
struct Registry {
  std::mutex mutex;
  std::map<std::string, std::pair<std::string, Factory>> byLowerName;  // lower -> (name, factory)
};

// A function-local static is built on first use, so registrations made from other files' static
// initializers never find an unconstructed map.
Registry& registry() {
  static Registry r;
  return r;
}

// Trims only spaces and folds only A–Z. For example, " Tolvamer.VBProcess " and
// "tolvamer.vbprocess" give the same key.
std::string lowerAscii(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  std::string out(s);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace

void registerProgID(std::string progid, Factory factory) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  auto key = lowerAscii(progid);
  // A second registration under any letter case replaces both the factory and the stored spelling.
  r.byLowerName[key] = {std::move(progid), std::move(factory)};
}

std::shared_ptr<Dispatch> CreateObject(std::string_view progid) {
  Factory factory;
  {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.byLowerName.find(lowerAscii(progid));
    // The factory is copied under the lock and called after the lock is released. A factory that
    // itself calls CreateObject or registerProgID therefore does not deadlock on this
    // non-recursive mutex.
    if (it != r.byLowerName.end()) factory = it->second.second;
  }
  // An empty Factory that was registered is refused the same way as an unknown ProgID.
  if (!factory)
    throw AutomationError(err::CannotCreateObject, "Tolvamer",
                          "ActiveX component can't create object: '" + std::string(progid) + "'");
  return factory();
}

bool isRegisteredProgID(std::string_view progid) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  return r.byLowerName.count(lowerAscii(progid)) > 0;
}

std::vector<std::string> registeredProgIDs() {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  std::vector<std::string> out;
  for (auto& [k, v] : r.byLowerName) out.push_back(v.first);
  // The map iterates in lower-case key order, so the stored spellings are sorted again, this time
  // case-sensitively.
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace tv
