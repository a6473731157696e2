// UCase / LCase / EqualsNoCase: Unicode simple case mapping on mixed scripts.
#include <gtest/gtest.h>

#include "platform/text/strings.h"

namespace tv::text {
namespace {

// One row holds an input, what UCase and LCase must turn it into, and a name that the
// instantiation's lambda uses as the test suffix.
struct CaseCase {
  const char* name;
  std::string text, upper, lower;
};

class CaseMapTest : public ::testing::TestWithParam<CaseCase> {};

TEST_P(CaseMapTest, MapsEachCharacter) {
  // Each mapping must be exact byte for byte, so a character with no case, or an invalid byte, has
  // to come back unchanged inside mapped text.
  EXPECT_EQ(UCase(GetParam().text), GetParam().upper);
  EXPECT_EQ(LCase(GetParam().text), GetParam().lower);
}

// The rows cover ASCII, Chinese left untouched, ß kept in UCase, the tonos kept on Ί, fullwidth
// Latin letters and a lone 0xFF byte that passes through between mapped letters.
INSTANTIATE_TEST_SUITE_P(
    Scripts, CaseMapTest,
    ::testing::Values(CaseCase{"ascii", "Hello, World 1", "HELLO, WORLD 1", "hello, world 1"},
                      CaseCase{"chinese_has_no_case", "中文abc", "中文ABC", "中文abc"},
                      CaseCase{"latin1", "àéÖß", "ÀÉÖß", "àéöß"},  // ß has no simple upper case
                      CaseCase{"latin_extended_a", "ŁódźĞ", "ŁÓDŹĞ", "łódźğ"},
                      CaseCase{"greek", "Σοφία", "ΣΟΦΊΑ", "σοφία"},
                      CaseCase{"cyrillic", "Привет", "ПРИВЕТ", "привет"},
                      CaseCase{"fullwidth", "ａＢｃ", "ＡＢＣ", "ａｂｃ"},
                      CaseCase{"invalid_bytes_kept", "a\xFF" "b", "A\xFF" "B", "a\xFF" "b"}),
    [](const auto& info) { return info.param.name; });

// Here equal is what EqualsNoCase must return for the pair a and b.
struct EqualsCase {
  const char* name;
  std::string a, b;
  bool equal;
};

class EqualsNoCaseTest : public ::testing::TestWithParam<EqualsCase> {};
TEST_P(EqualsNoCaseTest, ComparesIgnoringCase) {
  // Both argument orders are checked, so the comparison has to be symmetric.
  EXPECT_EQ(EqualsNoCase(GetParam().a, GetParam().b), GetParam().equal);
  EXPECT_EQ(EqualsNoCase(GetParam().b, GetParam().a), GetParam().equal);
}

// Final ς and σ both compare equal to Σ, the Kelvin sign equals k, and an invalid byte is compared
// as itself, so it equals itself but never U+FFFD.
INSTANTIATE_TEST_SUITE_P(
    Pairs, EqualsNoCaseTest,
    ::testing::Values(EqualsCase{"ascii", "ItemID", "itemid", true}, EqualsCase{"empty", "", "", true},
                      EqualsCase{"prefix_only", "abc", "ab", false}, EqualsCase{"mixed", "标题Title", "标题TITLE", true},
                      EqualsCase{"chinese_differs", "标题", "题标", false}, EqualsCase{"greek_final_sigma", "ΣΟΦΟΣ", "\u03C3\u03BF\u03C6\u03BF\u03C2", true},
                      EqualsCase{"cyrillic", "ПРИВЕТ", "привет", true}, EqualsCase{"kelvin_sign", "\u212A", "k", true},
                      EqualsCase{"invalid_byte_equals_itself", "a\xFF", "A\xFF", true},
                      EqualsCase{"invalid_byte_is_not_replacement_char", "\xFF", "\uFFFD", false}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace tv::text
