// The raised run-time errors: number, source and the host's descriptions.
#include "platform/automation/error.h"

#include <gtest/gtest.h>

namespace tv {
namespace {

TEST(ErrorTest, RaisedErrorsCarryTheHostDescriptions) {
  try {
    // raise throws an AutomationError whose description comes from the host's table and whose
    // source is "Tolvamer".
    raise(err::TypeMismatch);
    FAIL();
  } catch (const AutomationError& e) {
    EXPECT_EQ(e.number, 13);
    EXPECT_EQ(e.source, "Tolvamer");
    EXPECT_EQ(e.description, "Type mismatch");
    EXPECT_STREQ(e.what(), "Type mismatch");
  }
  EXPECT_EQ(errorDescription(err::Overflow), "Overflow");
  EXPECT_EQ(errorDescription(err::SubscriptOutOfRange), "Subscript out of range");
  EXPECT_EQ(errorDescription(err::ArgumentNotOptional), "Argument not optional");
  // A number with no known description gets the generic application-defined text.
  EXPECT_EQ(errorDescription(99999), "Application-defined or object-defined error");
}

}  // namespace
}  // namespace tv
