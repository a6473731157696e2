// The automation value type: what every member of a public class takes and returns.
// It mirrors the host's VARIANT: a tagged value with the host's conversion rules (convert.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tv {

class Dispatch;
struct SafeArray;

// Kinds a Variant can hold, named as the host names them.
enum class VarType { Empty, Null, Boolean, Integer, Long, Currency, Double, Date, String, Array, Object, Error };

// Fixed-point currency: the value times 10,000.
struct Currency {
  int64_t scaled = 0;
  bool operator==(const Currency&) const = default;
};

// A date and time as the host keeps it: days since 1899-12-30, the fraction is the time of day.
struct Date {
  double serial = 0;
  bool operator==(const Date&) const = default;
};

// An error value (the host's VT_ERROR), as used for a missing optional argument.
struct ErrorCode {
  int32_t scode = 0;
  bool operator==(const ErrorCode&) const = default;
};

class Variant {
 public:
  Variant() = default;
  Variant(bool b) : v_(b) {}
  Variant(int16_t i) : v_(i) {}
  Variant(int32_t l) : v_(l) {}
  Variant(Currency c) : v_(c) {}
  Variant(double d) : v_(d) {}
  Variant(Date d) : v_(d) {}
  Variant(std::string s) : v_(std::move(s)) {}
  Variant(std::string_view s) : v_(std::string(s)) {}
  Variant(const char* s) : v_(std::string(s)) {}
  Variant(std::shared_ptr<SafeArray> a);
  Variant(std::shared_ptr<Dispatch> o);
  Variant(ErrorCode e) : v_(e) {}

  static Variant null() { Variant v; v.v_ = NullTag{}; return v; }
  // The "missing optional argument" marker (DISP_E_PARAMNOTFOUND).
  static Variant missing() { return Variant(ErrorCode{static_cast<int32_t>(0x80020004u)}); }

  VarType type() const { return static_cast<VarType>(v_.index()); }
  bool isEmpty() const { return type() == VarType::Empty; }
  bool isNull() const { return type() == VarType::Null; }
  bool isArray() const { return type() == VarType::Array; }
  bool isObject() const { return type() == VarType::Object; }
  bool isString() const { return type() == VarType::String; }
  bool isMissing() const { return type() == VarType::Error && std::get<ErrorCode>(v_).scode == static_cast<int32_t>(0x80020004u); }
  bool isNumber() const;  // Boolean, Integer, Long, Currency, Double

  // Direct access to the held value; the caller has checked type(). Use convert.h to convert.
  bool asBool() const { return std::get<bool>(v_); }
  int16_t asInteger() const { return std::get<int16_t>(v_); }
  int32_t asLong() const { return std::get<int32_t>(v_); }
  Currency asCurrency() const { return std::get<Currency>(v_); }
  double asDouble() const { return std::get<double>(v_); }
  Date asDate() const { return std::get<Date>(v_); }
  const std::string& asString() const { return std::get<std::string>(v_); }
  const std::shared_ptr<SafeArray>& asArray() const { return std::get<std::shared_ptr<SafeArray>>(v_); }
  const std::shared_ptr<Dispatch>& asObject() const { return std::get<std::shared_ptr<Dispatch>>(v_); }
  ErrorCode asError() const { return std::get<ErrorCode>(v_); }

  // Exact equality of kind and value (arrays and objects by identity); not the host's "=".
  bool operator==(const Variant& o) const { return v_ == o.v_; }

 private:
  struct NullTag {
    bool operator==(const NullTag&) const = default;
  };
  struct EmptyTag {
    bool operator==(const EmptyTag&) const = default;
  };
  std::variant<EmptyTag, NullTag, bool, int16_t, int32_t, Currency, double, Date, std::string,
               std::shared_ptr<SafeArray>, std::shared_ptr<Dispatch>, ErrorCode>
      v_;
};

// A one- or two-dimensional array with lower bounds, as the host's SAFEARRAY.
// Two-dimensional arrays from a database's GetRows are indexed (column, row).
// Arrays are shared between Variant copies; build a new one instead of changing a shared one.
struct SafeArray {
  struct Bound {
    int32_t lower = 0;
    int32_t count = 0;
  };
  std::vector<Bound> bounds;      // one entry per dimension
  std::vector<Variant> elements;  // first index varies fastest

  // A one-dimensional array of the items, indexed from lower.
  static std::shared_ptr<SafeArray> vector(std::vector<Variant> items, int32_t lower = 0);
  // dim1 x dim2 Empty elements (counts, not upper bounds); both lower bounds 0.
  static std::shared_ptr<SafeArray> matrix(int32_t dim1, int32_t dim2);

  int dims() const { return static_cast<int>(bounds.size()); }
  int32_t lbound(int dim = 1) const { return bounds.at(dim - 1).lower; }
  int32_t ubound(int dim = 1) const { return bounds.at(dim - 1).lower + bounds.at(dim - 1).count - 1; }
  // Element access by host indexes; out of range throws the host's "Subscript out of range" error.
  Variant& at(int32_t i);
  const Variant& at(int32_t i) const;
  Variant& at(int32_t i, int32_t j);
  const Variant& at(int32_t i, int32_t j) const;
};

inline Variant::Variant(std::shared_ptr<SafeArray> a) : v_(std::move(a)) {}
inline Variant::Variant(std::shared_ptr<Dispatch> o) : v_(std::move(o)) {}

inline bool Variant::isNumber() const {
  switch (type()) {
    case VarType::Boolean: case VarType::Integer: case VarType::Long:
    case VarType::Currency: case VarType::Double:
      return true;
    default:
      return false;
  }
}

}  // namespace tv
