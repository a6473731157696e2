// Arrays with bounds: host indexes, column-first matrices, and "Subscript out of range".
#include "platform/automation/variant.h"

#include <gtest/gtest.h>

#include <functional>

#include "error_number.h"

namespace tv {
namespace {

using testing::errorNumberOf;

TEST(SafeArrayTest, VectorIsIndexedFromItsLowerBound) {
  // Lower bound 1 with three elements gives ubound 1 + 3 - 1 = 3.
  auto a = SafeArray::vector({Variant("a"), Variant("b"), Variant("c")}, 1);
  EXPECT_EQ(a->dims(), 1);
  EXPECT_EQ(a->lbound(), 1);
  EXPECT_EQ(a->ubound(), 3);
  EXPECT_EQ(a->at(1), Variant("a"));
  EXPECT_EQ(a->at(3), Variant("c"));
  a->at(2) = Variant(int32_t{7});
  // Storage is zero-based, so host index 2 with lower bound 1 lands in elements[1].
  EXPECT_EQ(a->elements[1], Variant(int32_t{7}));
}

TEST(SafeArrayTest, EmptyVectorHasUpperBoundBelowLower) {
  // With no lower bound given it is 0, so zero elements give ubound 0 + 0 - 1 = -1, and every
  // index is out of range.
  auto a = SafeArray::vector({});
  EXPECT_EQ(a->ubound(), -1);
  EXPECT_EQ(errorNumberOf([&] { a->at(0); }), err::SubscriptOutOfRange);
}

TEST(SafeArrayTest, MatrixIsColumnFirst) {
  // As GetRows returns it: at(column, row), the first index varying fastest.
  auto m = SafeArray::matrix(3, 2);
  EXPECT_EQ(m->dims(), 2);
  EXPECT_EQ(m->ubound(1), 2);
  EXPECT_EQ(m->ubound(2), 1);
  ASSERT_EQ(m->elements.size(), 6u);
  // Elements of a new matrix start out Empty.
  EXPECT_TRUE(m->at(2, 1).isEmpty());
  m->at(2, 0) = Variant("col2row0");
  m->at(0, 1) = Variant("col0row1");
  EXPECT_EQ(m->elements[2], Variant("col2row0"));
  EXPECT_EQ(m->elements[3], Variant("col0row1"));
}

TEST(SafeArrayTest, BadIndexesRaiseSubscriptOutOfRange) {
  auto v = SafeArray::vector({Variant(1.0), Variant(2.0)}, 1);
  auto m = SafeArray::matrix(3, 2);
  const SafeArray& cv = *v;
  struct Case {
    const char* name;
    std::function<void()> call;
  } cases[] = {
      {"below lower bound", [&] { v->at(0); }},
      {"above upper bound", [&] { v->at(3); }},
      {"const access", [&] { cv.at(-2147483647 - 1); }},
      {"two indexes on a vector", [&] { v->at(1, 1); }},
      {"one index on a matrix", [&] { m->at(0); }},
      {"first index too big", [&] { m->at(3, 0); }},
      {"second index too big", [&] { m->at(0, 2); }},
      {"negative index", [&] { m->at(-1, 0); }},
      {"negative dimension", [&] { SafeArray::matrix(-1, 2); }},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(errorNumberOf(c.call), err::SubscriptOutOfRange);
  }
}

// The bounds declare six elements but only two are stored. The range check must also compare
// against the stored size.
TEST(SafeArrayTest, ElementsShorterThanBoundsAreRefusedNotRead) {
  SafeArray a;
  a.bounds.push_back({0, 5});
  a.elements.resize(2);
  EXPECT_EQ(errorNumberOf([&] { a.at(4); }), err::SubscriptOutOfRange);
}

TEST(SafeArrayTest, VectorWhoseUpperBoundWouldOverflowIsRefused) {
  // The upper bound would be 2147483647 + 2 - 1, which exceeds int32, so creation raises Overflow
  // rather than SubscriptOutOfRange.
  EXPECT_EQ(errorNumberOf([] { SafeArray::vector({Variant(), Variant()}, 2147483647); }), err::Overflow);
}

TEST(VariantTest, MissingIsAnErrorValueAndNotEmpty) {
  Variant m = Variant::missing();
  EXPECT_TRUE(m.isMissing());
  EXPECT_EQ(m.type(), VarType::Error);
  EXPECT_FALSE(Variant().isMissing());
  // Only the missing marker counts as missing: another error code, or an Empty value, does not.
  EXPECT_FALSE(Variant(ErrorCode{5}).isMissing());
}

}  // namespace
}  // namespace tv
