// The output rules every host shares: header values and script string literals.
#include "platform/pagehost/buffered_response.h"

#include <gtest/gtest.h>

namespace tv::page {
namespace {

TEST(JsStringSafe, NothingLeavesTheStringOrTheScript) {
  struct Case {
    const char* name;
    std::string in, out;
  } cases[] = {
      {"plain", "/admin/a.asp?x=1&y=2", "/admin/a.asp?x=1&y=2"},
      {"quotes", "a'b\"c", "a\\'b\\\"c"},
      {"a backslash", "a\\b", "a\\\\b"},
      {"closing the script", "</script><script>", "\\x3C/script>\\x3Cscript>"},
      {"line ends", "a\r\nb", "a\\r\\nb"},
      {"U+2028 and U+2029", "a\xE2\x80\xA8" "b\xE2\x80\xA9" "c", "a\\u2028b\\u2029c"},
      {"other characters of that block", "\xE2\x80\x94\xE4\xB8\xAD", "\xE2\x80\x94\xE4\xB8\xAD"},
      {"a cut sequence at the end", "a\xE2\x80", "a\xE2\x80"},
  };
  for (const auto& c : cases) EXPECT_EQ(jsStringSafe(c.in), c.out) << c.name;
}

}  // namespace
}  // namespace tv::page
