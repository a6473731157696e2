// The Variant <-> JSON mapping of the invoke bridge.
#include "app/invoke/json_variant.h"

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "platform/automation/convert.h"
#include "platform/automation/error.h"

namespace tv::app {
namespace {

// Named as the source of every error these conversions raise.
constexpr const char* kSource = "tolvamer invoke";
// Far deeper than any value a member takes or returns; a bound keeps a hostile line or an
// array that contains itself from exhausting the stack.
constexpr int kMaxDepth = 64;

[[noreturn]] void fail(int32_t number, const std::string& description) {
  throw AutomationError(number, kSource, description);
}

// Declared ahead because toJson and arrayToJson call each other.
Json arrayToJson(const SafeArray& a, ObjectHandles& handles, int depth);

// depth counts array levels only: it grows when an array is entered, so nesting beyond 64 arrays
// fails.
Json toJson(const Variant& v, ObjectHandles& handles, int depth) {
  if (depth > kMaxDepth) fail(err::InvalidProcedureCall, "Arrays nested too deeply");
  switch (v.type()) {
    case VarType::Empty: return Json{{"empty", true}};
    case VarType::Null: return Json(nullptr);
    case VarType::Boolean: return Json(v.asBool());
    case VarType::Integer: return Json(v.asInteger());
    case VarType::Long: return Json(v.asLong());
    // Currency is held scaled by 10000: scaled 30000 becomes the whole number 3, and scaled 25000
    // becomes the double 2.5.
    case VarType::Currency: {
      int64_t scaled = v.asCurrency().scaled;
      if (scaled % 10000 == 0) return Json(scaled / 10000);
      return Json(static_cast<double>(scaled) / 10000.0);
    }
    case VarType::Double: return Json(v.asDouble());
    case VarType::Date: return Json{{"date", dateTimeText(v.asDate())}};
    case VarType::String: return Json(v.asString());
    case VarType::Array:
      // An array variant without an array writes as [].
      if (!v.asArray()) return Json::array();
      return arrayToJson(*v.asArray(), handles, depth + 1);
    case VarType::Object:
      // Writing an object keeps it in the table, so a result or by-reference argument holding an
      // object leaves a handle; the same object always gets the same handle.
      return Json{{"handle", handles.keep(v.asObject())}};
    case VarType::Error:
      // A missing argument is an error value that is told apart by isMissing, not by its code.
      if (v.isMissing()) return Json{{"missing", true}};
      return Json{{"errorcode", v.asError().scode}};
  }
  fail(err::TypeMismatch, "A value of unknown kind");
}

// The JSON nesting has the first index outermost (out[i][j] is element (i, j), so a GetRows
// matrix comes out column first); in memory the first index varies fastest.
Json dimensionToJson(const SafeArray& a, const std::vector<size_t>& strides, size_t d, size_t offset,
                     ObjectHandles& handles, int depth) {
  // Once every dimension is chosen, offset names one element; the check stops bounds whose counts
  // multiply past the stored elements.
  if (d == a.bounds.size()) {
    if (offset >= a.elements.size()) fail(err::SubscriptOutOfRange, "Subscript out of range");
    return toJson(a.elements[offset], handles, depth);
  }
  Json out = Json::array();
  for (int32_t i = 0; i < a.bounds[d].count; ++i)
    out.push_back(dimensionToJson(a, strides, d + 1, offset + static_cast<size_t>(i) * strides[d], handles, depth));
  return out;
}

Json arrayToJson(const SafeArray& a, ObjectHandles& handles, int depth) {
  // An array without dimensions writes as [].
  if (a.bounds.empty()) return Json::array();
  std::vector<size_t> strides;
  size_t stride = 1;
  for (const auto& b : a.bounds) {
    strides.push_back(stride);
    // A negative count is taken as 0 so it cannot wrap around in size_t and give a huge stride.
    stride *= static_cast<size_t>(std::max(b.count, 0));
  }
  return dimensionToJson(a, strides, 0, 0, handles, depth);
}

Variant fromJson(const Json& j, const ObjectHandles& handles, int depth) {
  if (depth > kMaxDepth) fail(err::InvalidProcedureCall, "Arrays nested too deeply");
  switch (j.type()) {
    case Json::value_t::null: return Variant::null();
    case Json::value_t::boolean: return Variant(j.get<bool>());
    case Json::value_t::string: return Variant(j.get<std::string>());
    case Json::value_t::number_integer: {
      // 42 becomes Long 42; 3000000000 is outside 32 bits and becomes Double 3e9.
      int64_t n = j.get<int64_t>();
      if (n >= std::numeric_limits<int32_t>::min() && n <= std::numeric_limits<int32_t>::max())
        return Variant(static_cast<int32_t>(n));
      return Variant(static_cast<double>(n));
    }
    case Json::value_t::number_unsigned: {
      uint64_t n = j.get<uint64_t>();
      // The JSON library may hold a non-negative whole number as unsigned, so only the upper bound
      // is checked here.
      if (n <= static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) return Variant(static_cast<int32_t>(n));
      return Variant(static_cast<double>(n));
    }
    case Json::value_t::number_float: return Variant(j.get<double>());
    case Json::value_t::array: {
      std::vector<Variant> items;
      items.reserve(j.size());
      for (const auto& e : j) items.push_back(fromJson(e, handles, depth + 1));
      return Variant(SafeArray::vector(std::move(items)));
    }
    case Json::value_t::object: {
      // Only an object with exactly one key is a tagged form; {"empty":false}, an unknown key or
      // extra keys all end in the failure below.
      if (j.size() == 1) {
        auto only = j.begin();
        const std::string& key = only.key();
        const Json& value = only.value();
        if (key == "empty" && value == true) return Variant();
        if (key == "missing" && value == true) return Variant::missing();
        if (key == "date" && value.is_string()) {
          auto d = parseDate(value.get<std::string>());
          if (!d) fail(err::TypeMismatch, "Not a date: " + value.get<std::string>());
          return Variant(*d);
        }
        if (key == "handle" && value.is_number_integer()) {
          int64_t h = value.get<int64_t>();
          // Handle 0 is Nothing and needs no table entry.
          if (h == 0) return Variant(std::shared_ptr<Dispatch>());
          // An unknown handle raises ObjectRequired through find.
          return Variant(handles.find(h));
        }
        if (key == "errorcode" && value.is_number_integer()) {
          int64_t code = value.get<int64_t>();
          // An error code beyond 32 bits is not read and falls through to the failure below.
          if (code >= std::numeric_limits<int32_t>::min() && code <= std::numeric_limits<int32_t>::max())
            return Variant(ErrorCode{static_cast<int32_t>(code)});
        }
      }
      // Bad UTF-8 in the value is replaced in the message, so describing the fault cannot throw a
      // different error.
      fail(err::InvalidProcedureCall, "Unsupported value: " + j.dump(-1, ' ', false, Json::error_handler_t::replace));
    }
    default: break;
  }
  // Reached by JSON kinds with no case above, such as binary values.
  fail(err::InvalidProcedureCall, "Unsupported value");
}

}  // namespace

int64_t ObjectHandles::keep(const std::shared_ptr<Dispatch>& object) {
  // Nothing is never stored, and 0 stays free for it because handles start at 1.
  if (!object) return 0;
  auto it = byObject_.find(object.get());
  // Keeping an object twice returns its first handle, so byObject_ holds one handle per object.
  if (it != byObject_.end()) return it->second;
  // next_ only grows, so a released handle is never handed out again; an object kept again after
  // release gets a new number.
  int64_t handle = next_++;
  byHandle_[handle] = object;
  byObject_[object.get()] = handle;
  return handle;
}

std::shared_ptr<Dispatch> ObjectHandles::find(int64_t handle) const {
  auto it = byHandle_.find(handle);
  if (it == byHandle_.end()) fail(err::ObjectRequired, "Object required: no object has handle " + std::to_string(handle));
  return it->second;
}

bool ObjectHandles::release(int64_t handle) {
  auto it = byHandle_.find(handle);
  if (it == byHandle_.end()) return false;
  // Both maps are cleared together so the object can be kept again later.
  byObject_.erase(it->second.get());
  byHandle_.erase(it);
  return true;
}

// Conversion starts at depth 0, and only arrays add to it.
Json variantToJson(const Variant& v, ObjectHandles& handles) { return toJson(v, handles, 0); }

Variant variantFromJson(const Json& j, const ObjectHandles& handles) { return fromJson(j, handles, 0); }

}  // namespace tv::app
