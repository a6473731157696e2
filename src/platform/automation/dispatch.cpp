// By-name calls: lookup helpers, argument helpers and events.
#include "platform/automation/dispatch.h"

#include <cctype>

namespace tv {

// Lengths must match first, then each byte is folded with std::tolower on its unsigned value, so
// only letters the C locale knows compare without case. MemberTable lookup uses this, which is how
// "cutfixed" finds a member registered as "CutFixed".
bool equalsNoCaseAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// Each raise helper puts the class name in the error's source and quotes the member name in the
// description, so the page's message says which call failed. They are declared [[noreturn]] in
// dispatch_impl.h.
void raiseMemberNotFound(std::string_view className, std::string_view member) {
  throw AutomationError(err::MemberNotFound, std::string(className),
                        "Object doesn't support this property or method: '" + std::string(member) + "'");
}

void raiseWrongArgumentCount(std::string_view className, std::string_view member) {
  throw AutomationError(err::WrongArgumentCount, std::string(className),
                        "Wrong number of arguments or invalid property assignment: '" + std::string(member) + "'");
}

void raiseArgumentNotOptional(std::string_view className, std::string_view member) {
  throw AutomationError(err::ArgumentNotOptional, std::string(className),
                        "Argument not optional: '" + std::string(member) + "'");
}

Variant Dispatch::call(std::string_view member, Args args) { return invoke(member, CallKind::Method, args); }

Variant Dispatch::get(std::string_view member) {
  Args args;
  return invoke(member, CallKind::PropertyGet, args);
}

// The value becomes the only argument, which is exactly what the PropertyLet branch of
// MemberTable::invoke requires.
void Dispatch::let(std::string_view member, Variant value) {
  Args args{std::move(value)};
  invoke(member, CallKind::PropertyLet, args);
}

void Dispatch::raiseEvent(std::string_view event, Args& args) {
  // A handler may subscribe or clear subscribers while it runs; iterate over the list as
  // it was when the event was raised.
  std::vector<EventHandler> handlers = handlers_;
  // Every handler gets the same args by reference, so a change made by one handler is seen by the
  // later handlers and by the caller.
  for (auto& h : handlers) h(event, args);
}

// Past the end it returns a reference to one function-local static missing marker. Callers can
// then test isMissing() for both cases, and the reference stays valid for the whole program.
const Variant& arg(const Args& args, size_t i) {
  static const Variant missing = Variant::missing();
  return i < args.size() ? args[i] : missing;
}

// Returns by value. For example, with args {5, missing}, index 0 gives 5, and indexes 1 and 2 both
// give the fallback.
Variant argOr(const Args& args, size_t i, Variant fallback) {
  if (i >= args.size() || args[i].isMissing()) return fallback;
  return args[i];
}

}  // namespace tv
