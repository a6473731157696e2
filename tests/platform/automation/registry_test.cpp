// The ProgID registry: creation by ProgID in any letter case, and a clear error naming an
// unknown ProgID.
#include "platform/automation/registry.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "error_number.h"

namespace tv {
namespace {

// Has only the read-only Kind property, which is enough to tell which factory built an object.
class Widget : public AutomationObject<Widget> {
 public:
  static constexpr std::string_view kClassName = "Widget";
  static const MemberTable<Widget>& members() {
    static const MemberTable<Widget> t = [] {
      MemberTable<Widget> t;
      t.get("Kind", [](Widget& self) { return Variant(self.kind); });
      return t;
    }();
    return t;
  }
  explicit Widget(std::string k) : kind(std::move(k)) {}
  std::string kind;
};

TEST(RegistryTest, CreatesByProgIDIgnoringLetterCase) {
  // Registration persists beyond this test, so each test uses a ProgID of its own.
  registerProgID("Tolvamer.RegistryWidget", [] { return std::make_shared<Widget>("one"); });
  auto a = CreateObject("tolvamer.registrywidget");
  // Surrounding spaces and letter case are both ignored when the ProgID is looked up.
  auto b = CreateObject(" TOLVAMER.REGISTRYWIDGET ");
  ASSERT_TRUE(a && b);
  // The factory runs on each creation, so two calls give two distinct objects.
  EXPECT_NE(a, b);  // one object per creation
  EXPECT_EQ(a->get("Kind"), Variant("one"));
  auto ids = registeredProgIDs();
  EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
  EXPECT_NE(std::find(ids.begin(), ids.end(), "Tolvamer.RegistryWidget"), ids.end());
}

TEST(RegistryTest, RegisteringAgainReplacesTheFactory) {
  registerProgID("Tolvamer.Replaced", [] { return std::make_shared<Widget>("old"); });
  // Same ProgID in other letter case: the later factory replaces the earlier one.
  registerProgID("tolvamer.replaced", [] { return std::make_shared<Widget>("new"); });
  EXPECT_EQ(CreateObject("Tolvamer.Replaced")->get("Kind"), Variant("new"));
  auto ids = registeredProgIDs();
  // 17 is the length of "Tolvamer.Replaced" (8 + 1 + 8). Finding exactly one such entry shows the
  // re-registration did not add a second ID. Which spelling is kept is not checked.
  EXPECT_EQ(std::count_if(ids.begin(), ids.end(), [](const std::string& s) { return s.size() == 17 && s.find("eplaced") != std::string::npos; }), 1);
}

TEST(RegistryTest, UnknownProgIDRaises429NamingIt) {
  try {
    CreateObject("Tolvamer.NoSuchClass");
    FAIL();
  } catch (const AutomationError& e) {
    EXPECT_EQ(e.number, err::CannotCreateObject);
    EXPECT_NE(e.description.find("Tolvamer.NoSuchClass"), std::string::npos);
  }
  // An empty ProgID is refused with the same error, not treated as a lookup of nothing.
  EXPECT_EQ(testing::errorNumberOf([] { CreateObject(""); }), err::CannotCreateObject);
}

}  // namespace
}  // namespace tv
