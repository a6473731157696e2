// By-name calls over a member table: letter case, optional and by-reference arguments,
// argument counts, unknown members, and events whose subscribers change the arguments.
#include "platform/automation/dispatch.h"

#include <gtest/gtest.h>

#include "error_number.h"
#include "platform/automation/convert.h"

namespace tv {
namespace {

using testing::errorNumberOf;

// A small class with one member of each kind.
class Gadget : public AutomationObject<Gadget> {
 public:
  // The name className() reports and, as the unknown-member test checks, the source named in
  // errors this class raises.
  static constexpr std::string_view kClassName = "Gadget";
  static const MemberTable<Gadget>& members() {
    // A function-local static filled by an immediately invoked lambda, so the table is built once
    // and shared by every Gadget.
    static const MemberTable<Gadget> t = [] {
      MemberTable<Gadget> t;
      t.get("Name", [](Gadget& self) { return Variant(self.name); });
      t.let("Name", [](Gadget& self, const Variant& v) { self.name = toText(v); });
      // Version has a getter and no setter, so assigning it raises MemberNotFound, as the
      // unknown-member test checks.
      t.get("Version", [](Gadget&) { return Variant("1.0"); });
      // Add(a, [b = 1])
      t.method("Add", 1, 2, [](Gadget&, Args& a) {
        // argOr supplies 1 when the second argument is absent or missing, so Add(5) gives 5 + 1 =
        // 6 and Add(5, 2) gives 7. toLong on text such as "abc" raises TypeMismatch, which reaches
        // the caller.
        return Variant(toLong(arg(a, 0)) + toLong(argOr(a, 1, Variant(int32_t{1}))));
      });
      // Swap(a, b): both arguments by reference.
      t.method("Swap", 2, 2, [](Gadget&, Args& a) {
        // Args arrives by reference, so swapping its elements changes the caller's vector. That is
        // how by-reference parameters are written back.
        std::swap(a[0], a[1]);
        return Variant();
      });
      // Takes no arguments, so it can also be read as a property, giving the current fire count.
      t.method("Count", 0, 0, [](Gadget& self, Args&) { return Variant(self.count); });
      // Fire(text): raises "Changed" with text by reference and returns what came back.
      t.method("Fire", 1, 1, [](Gadget& self, Args& a) { return self.fire(a[0]); });
      // Exactly one index is required. An index of 3 becomes "item" + "3" = "item3", whether it is
      // read as a property or called as a method.
      t.getIndexed("Item", 1, 1, [](Gadget&, Args& a) { return Variant("item" + toText(a[0])); });
      return t;
    }();
    return t;
  }

  // Copies text into the event's arguments and raises "Changed". It then copies the first slot
  // back into text and increments count. It returns the second slot, which any subscriber may have
  // set.
  Variant fire(Variant& text) {
    // The second slot starts at 0, so with no subscribers, or none that set it, Fire returns 0.
    Args eventArgs{text, Variant(int32_t{0})};
    raiseEvent("Changed", eventArgs);
    // Without this copy, changes subscribers make to the text would not reach Fire's caller.
    text = eventArgs[0];
    ++count;
    return eventArgs[1];
  }

  std::string name = "first";
  int32_t count = 0;
};

TEST(DispatchTest, NamesIgnoreLetterCase) {
  Gadget g;
  // The same member resolves under any letter case, for calls, assignments and reads alike.
  EXPECT_EQ(g.call("ADD", {Variant(int32_t{2}), Variant(int32_t{3})}), Variant(int32_t{5}));
  EXPECT_EQ(g.call("add", {Variant(int32_t{2}), Variant(int32_t{3})}), Variant(int32_t{5}));
  g.let("nAmE", Variant("second"));
  EXPECT_EQ(g.get("NAME"), Variant("second"));
  EXPECT_EQ(g.className(), "Gadget");
}

TEST(DispatchTest, OptionalArgumentsMayBeAbsentOrMissing) {
  Gadget g;
  struct Case {
    const char* name;
    Args args;
    int32_t sum;
  } cases[] = {
      {"absent", {Variant(int32_t{5})}, 6},
      {"missing marker", {Variant(int32_t{5}), Variant::missing()}, 6},
      {"given", {Variant(int32_t{5}), Variant(int32_t{2})}, 7},
      {"trailing missing beyond the count", {Variant(int32_t{5}), Variant::missing(), Variant::missing()}, 6},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Add allows two arguments, yet the last case passes three and still sums to 6. Trailing
    // missing markers therefore do not count toward the maximum.
    EXPECT_EQ(g.invoke("Add", CallKind::Method, c.args), Variant(c.sum));
  }
}

TEST(DispatchTest, WrongArgumentCountsRaise450) {
  Gadget g;
  struct Case {
    const char* name;
    std::string member;
    CallKind kind;
    Args args;
  } cases[] = {
      {"too few", "Add", CallKind::Method, {}},
      {"too many", "Add", CallKind::Method, {Variant(1.0), Variant(2.0), Variant(3.0)}},
      {"arguments to a plain property", "Name", CallKind::PropertyGet, {Variant(1.0)}},
      {"let without a value", "Name", CallKind::PropertyLet, {}},
      {"let with two values", "Name", CallKind::PropertyLet, {Variant(1.0), Variant(2.0)}},
      {"indexed property without index", "Item", CallKind::PropertyGet, {}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // errorNumberOf returns 0 when nothing is thrown, so a case that is wrongly accepted fails
    // this comparison.
    EXPECT_EQ(errorNumberOf([&] { g.invoke(c.member, c.kind, c.args); }), err::WrongArgumentCount);
  }
}

TEST(DispatchTest, MissingRequiredArgumentRaises449) {
  Gadget g;
  Args args{Variant::missing(), Variant(int32_t{2})};
  // Two arguments satisfy the count, so the missing first one raises 449 rather than 450.
  EXPECT_EQ(errorNumberOf([&] { g.invoke("Add", CallKind::Method, args); }), err::ArgumentNotOptional);
  Args only{Variant::missing()};
  // A single argument meets the minimum of one, yet a missing marker in that required position is
  // still refused.
  EXPECT_EQ(errorNumberOf([&] { g.invoke("Add", CallKind::Method, only); }), err::ArgumentNotOptional);
}

TEST(DispatchTest, UnknownMembersRaise438NamingThem) {
  Gadget g;
  try {
    g.call("Explode");
    // Reached only if the call returns instead of throwing.
    FAIL();
  } catch (const AutomationError& e) {
    EXPECT_EQ(e.number, err::MemberNotFound);
    EXPECT_EQ(e.source, "Gadget");
    EXPECT_NE(e.description.find("Explode"), std::string::npos);
  }
  // A read-only property cannot be assigned; a method cannot be assigned either.
  EXPECT_EQ(errorNumberOf([&] { g.let("Version", Variant("2")); }), err::MemberNotFound);
  // Assigning a method fails the same way as assigning a read-only property.
  EXPECT_EQ(errorNumberOf([&] { g.let("Add", Variant("2")); }), err::MemberNotFound);
}

TEST(DispatchTest, ByReferenceArgumentsAreWrittenBack) {
  Gadget g;
  Args args{Variant("left"), Variant(int32_t{2})};
  // The lower-case name also checks that by-reference write-back works after a case-insensitive
  // lookup.
  g.invoke("swap", CallKind::Method, args);
  EXPECT_EQ(args[0], Variant(int32_t{2}));
  EXPECT_EQ(args[1], Variant("left"));
}

TEST(DispatchTest, PropertiesAndMethodsReadEitherWay) {
  Gadget g;
  // obj.Count reads a method without arguments; obj.Version() calls a property.
  Args none;
  EXPECT_EQ(g.invoke("Count", CallKind::PropertyGet, none), Variant(int32_t{0}));
  EXPECT_EQ(g.invoke("Version", CallKind::Method, none), Variant("1.0"));
  Args index{Variant(int32_t{3})};
  EXPECT_EQ(g.invoke("Item", CallKind::PropertyGet, index), Variant("item3"));
  // An indexed property can be invoked as a method with its index as the argument.
  EXPECT_EQ(g.invoke("item", CallKind::Method, index), Variant("item3"));
}

TEST(DispatchTest, ErrorsRaisedByAMemberReachTheCaller) {
  Gadget g;
  EXPECT_EQ(errorNumberOf([&] { g.call("Add", {Variant("abc")}); }), err::TypeMismatch);
}

TEST(DispatchTest, ArgumentHelpers) {
  Args a{Variant("x"), Variant::missing()};
  EXPECT_EQ(arg(a, 0), Variant("x"));
  EXPECT_TRUE(arg(a, 1).isMissing());
  // An index past the end yields a missing value rather than reading out of bounds.
  EXPECT_TRUE(arg(a, 5).isMissing());
  EXPECT_EQ(argOr(a, 1, Variant("d")), Variant("d"));
  // The default is used both for a missing marker and for an index past the end.
  EXPECT_EQ(argOr(a, 9, Variant("d")), Variant("d"));
  EXPECT_EQ(argOr(a, 0, Variant("d")), Variant("x"));
}

TEST(EventTest, SubscribersChangeArgumentsInOrder) {
  Gadget g;
  std::vector<std::string> seen;
  // Subscribers run in subscription order, each seeing the previous one's changes. For "x": the
  // first records "Changed:x", sets "x+a" and slot 1 to 1. The second records "x+a" and sets
  // "x+a+b". Fire then writes back "x+a+b" and returns 1.
  g.subscribe([&](std::string_view event, Args& args) {
    seen.push_back(std::string(event) + ":" + toText(args[0]));
    args[0] = Variant(toText(args[0]) + "+a");
    args[1] = Variant(int32_t{1});
  });
  g.subscribe([&](std::string_view, Args& args) {
    seen.push_back(toText(args[0]));  // sees the first subscriber's change
    args[0] = Variant(toText(args[0]) + "+b");
  });
  Args call{Variant("x")};
  Variant r = g.invoke("Fire", CallKind::Method, call);
  EXPECT_EQ(seen, (std::vector<std::string>{"Changed:x", "x+a"}));
  EXPECT_EQ(call[0], Variant("x+a+b"));  // written back through the by-reference parameter
  EXPECT_EQ(r, Variant(int32_t{1}));
}

TEST(EventTest, NoSubscribersLeavesArgumentsAlone) {
  Gadget g;
  Args call{Variant("x")};
  EXPECT_EQ(g.invoke("Fire", CallKind::Method, call), Variant(int32_t{0}));
  EXPECT_EQ(call[0], Variant("x"));
}

TEST(EventTest, HandlersMaySubscribeOrClearWhileAnEventRuns) {
  Gadget g;
  int calls = 0;
  g.subscribe([&](std::string_view, Args&) {
    ++calls;
    // Adds twenty subscribers while the event is running. None of them runs during this event.
    for (int i = 0; i < 20; ++i) g.subscribe([&](std::string_view, Args&) { ++calls; });
  });
  g.subscribe([&](std::string_view, Args&) {
    ++calls;
    // Clearing during the event also removes the twenty added above, so the second fire calls
    // nothing.
    g.clearSubscribers();
  });
  Variant text("x");
  g.fire(text);
  EXPECT_EQ(calls, 2);  // the list as it was when the event was raised
  g.fire(text);
  EXPECT_EQ(calls, 2);  // cleared
}

}  // namespace
}  // namespace tv
