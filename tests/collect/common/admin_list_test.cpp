// The item list's paging rule and the check of a "del" request's item numbers.
#include "collect/common/admin_list.h"

#include <gtest/gtest.h>

namespace tv::collect {
namespace {

// records, pageSize and requested go into listPaging; current and pages are the expected
// currentPage and pageCount.
struct PagingCase {
  const char* name;
  int32_t records, pageSize, requested;
  int32_t current, pages;
};
void PrintTo(const PagingCase& c, std::ostream* os) { *os << c.name; }

class ListPagingTest : public ::testing::TestWithParam<PagingCase> {};

TEST_P(ListPagingTest, PicksThePage) {
  const auto& c = GetParam();
  // listPaging takes the total record count, the page size and the requested page number, in that
  // order.
  const ListPaging p = listPaging(c.records, c.pageSize, c.requested);
  EXPECT_EQ(p.currentPage, c.current);
  EXPECT_EQ(p.pageCount, c.pages);
}

// With 75 records at 30 per page the count rounds up to 3. A request for page 0 reads as page 1,
// and one past the end (9) is clamped to 3. 60 records give exactly 2 pages. With no records both
// values are 0, whatever page was asked for.
INSTANTIATE_TEST_SUITE_P(
    Cases, ListPagingTest,
    ::testing::Values(PagingCase{"first_page_of_75", 75, 30, 1, 1, 3}, PagingCase{"page_0_is_the_first", 75, 30, 0, 1, 3},
                      PagingCase{"last_page", 75, 30, 3, 3, 3}, PagingCase{"beyond_the_last_is_the_last", 75, 30, 9, 3, 3},
                      PagingCase{"exact_multiple", 60, 30, 2, 2, 2}, PagingCase{"no_items", 0, 30, 1, 0, 0},
                      PagingCase{"no_items_page_5", 0, 30, 5, 0, 0}, PagingCase{"one_item", 1, 30, 1, 1, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// input is the raw item-number text of a "del" request, and expected is the normalised list or
// nullptr for a refusal.
struct IdListCase {
  const char* name;
  const char* input;
  const char* expected;  // nullptr: refused
};
void PrintTo(const IdListCase& c, std::ostream* os) { *os << c.name; }

class ItemIdListTest : public ::testing::TestWithParam<IdListCase> {};

TEST_P(ItemIdListTest, AcceptsOnlyNumbersAndCommas) {
  const auto& c = GetParam();
  const auto got = itemIdList(c.input);
  // The streamed *got is only evaluated when the expectation fails, that is when a value came
  // back, so it shows what was wrongly accepted.
  if (c.expected == nullptr) {
    EXPECT_FALSE(got.has_value()) << *got;
  } else {
    // ASSERT ends the case here, so the comparison below never dereferences an empty optional.
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, c.expected);
  }
}

// Blanks after commas are dropped ("4, 5, 6" becomes "4,5,6"). Refused inputs: empty text, an
// empty piece, a trailing comma, a minus sign, a decimal point, letters, SQL fragments and an
// eleven-digit number.
INSTANTIATE_TEST_SUITE_P(
    Cases, ItemIdListTest,
    ::testing::Values(IdListCase{"one", "12", "12"}, IdListCase{"several", "1,2,3", "1,2,3"},
                      IdListCase{"ticked_boxes_joined_with_blanks", "4, 5, 6", "4,5,6"},
                      IdListCase{"empty", "", nullptr}, IdListCase{"injection", "1) OR 1=1 --", nullptr},
                      IdListCase{"subquery", "1,(SELECT ItemID FROM QX_NewsItem)", nullptr},
                      IdListCase{"empty_piece", "1,,2", nullptr}, IdListCase{"trailing_comma", "1,", nullptr},
                      IdListCase{"negative", "-1", nullptr}, IdListCase{"decimal", "1.5", nullptr},
                      IdListCase{"letters", "abc", nullptr}, IdListCase{"too_long_number", "12345678901", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tv::collect
