// Template part of dispatch.h: member lookup and argument checks.
#pragma once

#include <optional>

#include "platform/automation/error.h"

namespace tv {

bool equalsNoCaseAscii(std::string_view a, std::string_view b);
[[noreturn]] void raiseMemberNotFound(std::string_view className, std::string_view member);
[[noreturn]] void raiseWrongArgumentCount(std::string_view className, std::string_view member);
[[noreturn]] void raiseArgumentNotOptional(std::string_view className, std::string_view member);

// Finds the entry case-insensitively or appends an empty one. Registering get("Name") and
// let("name") therefore fills a single entry, and registering the same kind twice replaces the
// first registration. The returned reference points into the vector, so use it before the next
// push_back.
template <class T>
typename MemberTable<T>::Entry& MemberTable<T>::entry(const std::string& name) {
  for (auto& e : entries_)
    if (equalsNoCaseAscii(e.name, name)) return e;
  entries_.push_back(Entry{name, std::nullopt, std::nullopt, nullptr});
  return entries_.back();
}

// Linear scan that returns the first case-insensitive match, or nullptr.
template <class T>
const typename MemberTable<T>::Entry* MemberTable<T>::find(std::string_view name) const {
  for (const auto& e : entries_)
    if (equalsNoCaseAscii(e.name, name)) return &e;
  return nullptr;
}

template <class T>
Variant MemberTable<T>::invoke(T& self, std::string_view member, CallKind kind, Args& args) const {
  const Entry* e = find(member);
  if (!e) raiseMemberNotFound(T::kClassName, member);
  // Example with minArgs 1 and maxArgs 3: {x, missing, missing} trims to n = 1 and passes.
  // {missing} cannot trim below minArgs, so it stays at 1 and then raises ArgumentNotOptional. {}
  // gives n = 0 < 1 and returns false, which the caller reports as WrongArgumentCount.
  auto countOk = [&](int minArgs, int maxArgs) {
    int n = static_cast<int>(args.size());
    // Trailing missing arguments count as absent.
    while (n > minArgs && args[n - 1].isMissing()) --n;
    if (n < minArgs || n > maxArgs) return false;
    // A required argument passed as the missing marker is refused before the member runs.
    for (int i = 0; i < minArgs; ++i)
      if (args[i].isMissing()) raiseArgumentNotOptional(T::kClassName, member);
    return true;
  };
  switch (kind) {
    case CallKind::PropertyLet:
      if (!e->let) raiseMemberNotFound(T::kClassName, member);
      // No trimming of missing markers here, so a let with any other argument count is refused,
      // including an indexed let.
      if (args.size() != 1) raiseWrongArgumentCount(T::kClassName, member);
      e->let(self, args[0]);
      return Variant();
    case CallKind::PropertyGet:
      if (e->get) {
        if (!countOk(e->get->minArgs, e->get->maxArgs)) raiseWrongArgumentCount(T::kClassName, member);
        return e->get->fn(self, args);
      }
      [[fallthrough]];  // a method may be read like a property ("obj.Version")
    case CallKind::Method:
      if (e->method) {
        if (!countOk(e->method->minArgs, e->method->maxArgs)) raiseWrongArgumentCount(T::kClassName, member);
        return e->method->fn(self, args);
      }
      // Lets a get-only entry be called as a method, so obj.Item(i) works whichever way the page
      // writes it.
      if (e->get && kind == CallKind::Method) {
        if (!countOk(e->get->minArgs, e->get->maxArgs)) raiseWrongArgumentCount(T::kClassName, member);
        return e->get->fn(self, args);
      }
      raiseMemberNotFound(T::kClassName, member);
  }
  // Reached only when kind holds none of the three enumerators, because every case returns or
  // raises.
  raiseMemberNotFound(T::kClassName, member);
}

}  // namespace tv
