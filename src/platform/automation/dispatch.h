// Objects callable by member name, as host pages call them: a member table per class
// (property get / let, methods), names compared without letter case, by-reference
// arguments written back, optional arguments, and events with by-reference arguments.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/automation/error.h"
#include "platform/automation/variant.h"

namespace tv {

enum class CallKind { Method, PropertyGet, PropertyLet };

// Arguments of one call. Members receive them by reference and may change them; the
// caller sees the changes (by-reference parameters). A missing optional argument is
// Variant::missing() or simply absent (args.size() smaller than the parameter count).
using Args = std::vector<Variant>;

// Receives a raised event: its name and its arguments, which the handler may change.
using EventHandler = std::function<void(std::string_view event, Args& args)>;

class Dispatch : public std::enable_shared_from_this<Dispatch> {
 public:
  virtual ~Dispatch() = default;
  // The class name as registered ("VBProcess").
  virtual std::string_view className() const = 0;
  // Calls a member by name (letter case ignored). For PropertyLet the new value is the
  // last argument. Raises AutomationError for an unknown member (MemberNotFound), a wrong
  // argument count (WrongArgumentCount) or an error the member raises.
  virtual Variant invoke(std::string_view member, CallKind kind, Args& args) = 0;

  // Convenience wrappers over invoke.
  Variant call(std::string_view member, Args args = {});
  Variant get(std::string_view member);
  void let(std::string_view member, Variant value);

  // Events: every subscriber receives every event this object raises, in subscription order.
  void subscribe(EventHandler handler) { handlers_.push_back(std::move(handler)); }
  void clearSubscribers() { handlers_.clear(); }

 protected:
  // Raises a named event; subscribers may change the arguments, which the caller reads back.
  void raiseEvent(std::string_view event, Args& args);

 private:
  std::vector<EventHandler> handlers_;
};

// The member table of one class T. Built once (a function-local static) and shared.
//   const MemberTable<VBProcess>& VBProcess::members() {
//     static const MemberTable<VBProcess> t = [] {
//       MemberTable<VBProcess> t;
//       t.method("CutFixed", 3, 4, [](VBProcess& self, Args& a) { ... });
//       t.get("Version", [](VBProcess&) { return Variant("1.1.1282"); });
//       t.let("CacheName", [](VBProcess& self, const Variant& v) { ... });
//       return t;
//     }();
//     return t;
//   }
template <class T>
class MemberTable {
 public:
  using MethodFn = std::function<Variant(T&, Args&)>;
  using GetFn = std::function<Variant(T&, Args&)>;  // Args: indexes of an indexed property
  using LetFn = std::function<void(T&, const Variant&)>;

  // A method taking between minArgs and maxArgs arguments.
  MemberTable& method(std::string name, int minArgs, int maxArgs, MethodFn fn) {
    entry(name).method = Slot<MethodFn>{std::move(fn), minArgs, maxArgs};
    return *this;
  }
  // A property read.
  MemberTable& get(std::string name, std::function<Variant(T&)> fn) {
    entry(name).get = Slot<GetFn>{[fn = std::move(fn)](T& self, Args&) { return fn(self); }, 0, 0};
    return *this;
  }
  // An indexed property read (obj.Item(i)).
  MemberTable& getIndexed(std::string name, int minArgs, int maxArgs, GetFn fn) {
    entry(name).get = Slot<GetFn>{std::move(fn), minArgs, maxArgs};
    return *this;
  }
  // A property write.
  MemberTable& let(std::string name, LetFn fn) {
    entry(name).let = std::move(fn);
    return *this;
  }

  // Dispatches one call; see Dispatch::invoke.
  Variant invoke(T& self, std::string_view member, CallKind kind, Args& args) const;

 private:
  template <class F>
  struct Slot {
    F fn;
    int minArgs = 0;
    int maxArgs = 0;
  };
  struct Entry {
    std::string name;
    std::optional<Slot<MethodFn>> method;
    std::optional<Slot<GetFn>> get;
    LetFn let;
  };
  Entry& entry(const std::string& name);
  const Entry* find(std::string_view name) const;
  std::vector<Entry> entries_;
};

// Base for a class with a member table: implements className() and invoke().
//   class VBProcess : public AutomationObject<VBProcess> {
//    public:
//     static constexpr std::string_view kClassName = "VBProcess";
//     static const MemberTable<VBProcess>& members();
//   };
template <class T>
class AutomationObject : public Dispatch {
 public:
  std::string_view className() const override { return T::kClassName; }
  Variant invoke(std::string_view member, CallKind kind, Args& args) override {
    return T::members().invoke(static_cast<T&>(*this), member, kind, args);
  }
};

// Argument helpers for member lambdas: the argument at index i, or the default when it is
// absent or missing.
const Variant& arg(const Args& args, size_t i);
Variant argOr(const Args& args, size_t i, Variant fallback);

}  // namespace tv

#include "platform/automation/dispatch_impl.h"
