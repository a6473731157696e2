// The Variant <-> JSON mapping of the invoke bridge, both ways, and the handle table.
#include "app/invoke/json_variant.h"

#include <gtest/gtest.h>

#include "platform/automation/convert.h"
#include "platform/automation/error.h"

namespace tv::app {
namespace {

class Thing : public AutomationObject<Thing> {
 public:
  static constexpr std::string_view kClassName = "Thing";
  static const MemberTable<Thing>& members() {
    static const MemberTable<Thing> t;
    return t;
  }
};

// Runs f and returns the number carried by the AutomationError it throws, or 0 when f returns
// normally; any other exception propagates out of the test.
int32_t errorNumberOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const AutomationError& e) {
    return e.number;
  }
  return 0;
}

TEST(JsonVariantTest, ValuesToJson) {
  ObjectHandles handles;
  // Currency holds a scaled integer; these cases show a scale of 10000, so 20000 dumps as the
  // whole number 2 and 15000 as 1.5.
  auto cur = [](int64_t scaled) { return Variant(Currency{scaled}); };
  struct Case {
    const char* name;
    Variant value;
    const char* json;
  } cases[] = {
      {"empty", Variant(), R"({"empty":true})"},
      {"null", Variant::null(), "null"},
      {"true", Variant(true), "true"},
      {"integer", Variant(int16_t{-3}), "-3"},
      {"long", Variant(int32_t{2147483647}), "2147483647"},
      {"whole currency", cur(20000), "2"},
      {"currency", cur(15000), "1.5"},
      {"double", Variant(0.25), "0.25"},
      {"text", Variant("中文\"x\"\r\n"), R"("中文\"x\"\r\n")"},
      {"date", Variant(makeDate(2024, 1, 31, 13, 45, 7)), R"({"date":"2024-01-31 13:45:07"})"},
      {"midnight date keeps its time", Variant(makeDate(2024, 1, 31)), R"({"date":"2024-01-31 00:00:00"})"},
      {"vector", Variant(SafeArray::vector({Variant("a"), Variant(int32_t{1}), Variant::null()}, 1)),
       R"(["a",1,null])"},
      {"nested", Variant(SafeArray::vector({Variant(SafeArray::vector({Variant(true)}))})), "[[true]]"},
      {"empty vector", Variant(SafeArray::vector({})), "[]"},
      {"missing", Variant::missing(), R"({"missing":true})"},
      {"error value", Variant(ErrorCode{5}), R"({"errorcode":5})"},
      {"nothing", Variant(std::shared_ptr<Dispatch>()), R"({"handle":0})"},
  };
  // Every case converts through the same handle table, so any object value would leave an entry
  // behind.
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(variantToJson(c.value, handles).dump(), c.json);
  }
  // No case holds a live object, and the null Dispatch maps to handle 0 without taking an entry,
  // so the table stays empty.
  EXPECT_EQ(handles.size(), 0u);
}

TEST(JsonVariantTest, MatrixIsColumnFirst) {
  ObjectHandles handles;
  auto m = SafeArray::matrix(2, 3);  // 2 columns, 3 rows, as GetRows returns them
  // Each cell names its own column and row. The expected JSON therefore shows the outer array
  // running over columns, with one inner array of three rows per column.
  for (int32_t col = 0; col < 2; ++col)
    for (int32_t row = 0; row < 3; ++row) m->at(col, row) = Variant("c" + std::to_string(col) + "r" + std::to_string(row));
  EXPECT_EQ(variantToJson(Variant(m), handles).dump(),
            R"([["c0r0","c0r1","c0r2"],["c1r0","c1r1","c1r2"]])");
}

TEST(JsonVariantTest, ObjectsGetOneHandleEach) {
  ObjectHandles handles;
  auto a = std::make_shared<Thing>();
  auto b = std::make_shared<Thing>();
  // Handles count from 1 in the order objects are first kept. Converting a again finds its
  // existing handle instead of adding a second entry.
  EXPECT_EQ(variantToJson(Variant(a), handles).dump(), R"({"handle":1})");
  EXPECT_EQ(variantToJson(Variant(b), handles).dump(), R"({"handle":2})");
  EXPECT_EQ(variantToJson(Variant(a), handles).dump(), R"({"handle":1})");
  // find hands back the very object kept under that handle.
  EXPECT_EQ(handles.find(2), b);
  // The first release succeeds. A second release of the same handle reports false, and a later
  // find on it throws ObjectRequired.
  EXPECT_TRUE(handles.release(1));
  EXPECT_FALSE(handles.release(1));
  EXPECT_EQ(errorNumberOf([&] { handles.find(1); }), err::ObjectRequired);
  // A released object kept again gets a new handle; handles are never reused.
  EXPECT_EQ(variantToJson(Variant(a), handles).dump(), R"({"handle":3})");
}

TEST(JsonVariantTest, JsonToValues) {
  ObjectHandles handles;
  auto thing = std::make_shared<Thing>();
  // Keeping thing first gives it handle 1, which the "handle" case below reads back.
  handles.keep(thing);
  // Whole numbers inside the signed 32-bit range become int32, and those outside it become
  // doubles, e.g. 3000000000. A date given without a time reads as midnight.
  struct Case {
    const char* name;
    const char* json;
    Variant value;
  } cases[] = {
      {"text", R"("x")", Variant("x")},
      {"whole number", "5", Variant(int32_t{5})},
      {"negative", "-2147483648", Variant(int32_t{-2147483647 - 1})},
      {"beyond 32 bits", "3000000000", Variant(3000000000.0)},
      {"below 32 bits", "-3000000000", Variant(-3000000000.0)},
      {"fraction", "5.5", Variant(5.5)},
      {"true", "true", Variant(true)},
      {"null", "null", Variant::null()},
      {"empty", R"({"empty":true})", Variant()},
      {"missing", R"({"missing":true})", Variant::missing()},
      {"date", R"({"date":"2024-01-31 13:45:07"})", Variant(makeDate(2024, 1, 31, 13, 45, 7))},
      {"date alone", R"({"date":"2024-01-31"})", Variant(makeDate(2024, 1, 31))},
      {"handle", R"({"handle":1})", Variant(std::shared_ptr<Dispatch>(thing))},
      {"nothing", R"({"handle":0})", Variant(std::shared_ptr<Dispatch>())},
      {"error value", R"({"errorcode":7})", Variant(ErrorCode{7})},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(variantFromJson(Json::parse(c.json), handles), c.value);
  }
}

TEST(JsonVariantTest, JsonArraysBecomeVectorsFromZero) {
  ObjectHandles handles;
  Variant v = variantFromJson(Json::parse(R"([1,"a",[true]])"), handles);
  ASSERT_TRUE(v.isArray());
  const SafeArray& a = *v.asArray();
  EXPECT_EQ(a.dims(), 1);
  // A parsed JSON array always starts at index 0, so three elements give bounds 0 through 2.
  EXPECT_EQ(a.lbound(), 0);
  EXPECT_EQ(a.ubound(), 2);
  EXPECT_EQ(a.at(1), Variant("a"));
  ASSERT_TRUE(a.at(2).isArray());
  EXPECT_EQ(a.at(2).asArray()->at(0), Variant(true));
}

TEST(JsonVariantTest, UnreadableValuesAreRefused) {
  ObjectHandles handles;
  struct Case {
    const char* name;
    const char* json;
    int32_t number;
  } cases[] = {
      {"unknown handle", R"({"handle":9})", err::ObjectRequired},
      {"not a date", R"({"date":"2023-02-29"})", err::TypeMismatch},
      {"unknown object", R"({"x":1})", err::InvalidProcedureCall},
      {"two keys", R"({"empty":true,"date":"2024-01-01"})", err::InvalidProcedureCall},
      {"empty false", R"({"empty":false})", err::InvalidProcedureCall},
      {"fractional handle", R"({"handle":1.5})", err::InvalidProcedureCall},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(errorNumberOf([&] { variantFromJson(Json::parse(c.json), handles); }), c.number);
  }
}

TEST(JsonVariantTest, DeepNestingIsRefusedNotOverflowingTheStack) {
  ObjectHandles handles;
  // The parse gives 1000 nested arrays. The conversion must stop with an error at some depth
  // instead of recursing all the way down.
  std::string deep = std::string(1000, '[') + std::string(1000, ']');
  EXPECT_EQ(errorNumberOf([&] { variantFromJson(Json::parse(deep), handles); }), err::InvalidProcedureCall);
  // An array that holds itself.
  auto self = SafeArray::vector({Variant()});
  // The array now holds itself, so walking it for JSON would never reach an end without a depth
  // limit.
  self->elements[0] = Variant(self);
  EXPECT_EQ(errorNumberOf([&] { variantToJson(Variant(self), handles); }), err::InvalidProcedureCall);
  self->elements[0] = Variant();  // break the cycle so the array is freed
}

}  // namespace
}  // namespace tv::app
