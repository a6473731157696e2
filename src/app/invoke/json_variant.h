// How Variants travel as JSON on the invoke bridge, and the table of objects the bridge
// keeps between lines so that a later line can address them by handle.
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include <nlohmann/json.hpp>

#include "platform/automation/dispatch.h"
#include "platform/automation/variant.h"

namespace tv::app {

using Json = nlohmann::ordered_json;

// Objects kept by the bridge, numbered from 1; handle 0 stands for Nothing.
class ObjectHandles {
 public:
  // The handle of an object, keeping it under a new handle when it is not kept yet
  // (0 for Nothing).
  int64_t keep(const std::shared_ptr<Dispatch>& object);
  // The kept object of a handle; raises ObjectRequired (424) for an unknown handle.
  std::shared_ptr<Dispatch> find(int64_t handle) const;
  // Lets go of a handle; false when it was not kept.
  bool release(int64_t handle);
  // The number of kept objects.
  size_t size() const { return byHandle_.size(); }

 private:
  int64_t next_ = 1;
  std::map<int64_t, std::shared_ptr<Dispatch>> byHandle_;
  std::map<const Dispatch*, int64_t> byObject_;
};

// Variant -> JSON: text, numbers, true/false, null, {"empty":true}, {"date":"YYYY-MM-DD
// HH:MM:SS"}, nested arrays (first index outermost, so a GetRows matrix is column first),
// {"handle":N} for objects (kept in handles), {"missing":true} / {"errorcode":N} for error
// values. Raises AutomationError for a value that cannot be written (a date outside the
// calendar, arrays nested too deeply).
Json variantToJson(const Variant& v, ObjectHandles& handles);

// JSON -> Variant, the inverse mapping; whole numbers within 32 bits become Long, other
// numbers Double, arrays one-dimensional arrays indexed from 0. Raises AutomationError for
// a value it cannot read (an unknown handle, a text that is no date, an unknown object form).
Variant variantFromJson(const Json& j, const ObjectHandles& handles);

}  // namespace tv::app
