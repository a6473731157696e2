// The ProgID registry: creates public classes by ProgID ("Tolvamer.VBProcess").
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/automation/dispatch.h"

namespace tv {

using Factory = std::function<std::shared_ptr<Dispatch>()>;

// Registers (or replaces) the factory of a ProgID; letter case of the ProgID is ignored.
void registerProgID(std::string progid, Factory factory);
// Creates an object by ProgID. An unknown ProgID raises AutomationError CannotCreateObject
// with a description that names it.
std::shared_ptr<Dispatch> CreateObject(std::string_view progid);
// Whether CreateObject(progid) finds a class (letter case ignored).
bool isRegisteredProgID(std::string_view progid);
// The registered ProgIDs, sorted.
std::vector<std::string> registeredProgIDs();

}  // namespace tv
