// Value normalisation: dates, sizes, the letter index, random counters and request checks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "platform/automation/convert.h"
#include "platform/text/charset.h"
#include "platform/text/strings.h"
#include "toolkit/vbprocess.h"

namespace tv::toolkit {
namespace {

// Pins the clock for tests that read the present time, and releases it afterwards.
struct FixedClock {
  // Every date in these tests depends on the pinned clock. Passing nullopt in the destructor
  // returns to the real clock, so a later test never sees this one's time.
  explicit FixedClock(Date d) { setClockForTesting(d); }
  ~FixedClock() { setClockForTesting(std::nullopt); }
};

// The numbers 1 to 10 select the forms in expected, in order. The last check shows that a date
// given as text and a form number given as text are converted before use.
TEST(FormatDate, Forms) {
  VBProcess vb;
  Variant when(makeDate(2005, 8, 8, 9, 5, 3));
  const char* expected[] = {"2005-08-08 09:05:03", "2005-08-08", "2005/08/08", "2005年08月08日", "08-08",
                            "08/08", "08月08日", "2005年08月", "2005-08", "2005/08"};
  for (int para = 1; para <= 10; ++para)
    EXPECT_EQ(toText(vb.FormatDate(when, Variant(int32_t{para}))), expected[para - 1]) << para;
  EXPECT_EQ(toText(vb.FormatDate(Variant("2005-8-8"), Variant("2"))), "2005-08-08");
}

// An unknown form number, a form that is not a number, or an input that is not a date each come
// back as the same Variant, not an error.
TEST(FormatDate, UnchangedInput) {
  VBProcess vb;
  Variant when(makeDate(2005, 8, 8));
  EXPECT_EQ(vb.FormatDate(when, Variant(int32_t{11})), when);
  EXPECT_EQ(vb.FormatDate(when, Variant("x")), when);
  EXPECT_EQ(vb.FormatDate(Variant("not a date"), Variant(int32_t{1})), Variant("not a date"));
}

// Input holding a date alone takes the time of day from the clock. Text with no date, or empty
// text, gives the present moment itself. Quotes, &nbsp;, tabs and spaces are stripped before
// parsing.
TEST(Formatime, DatesWithThePresentTime) {
  FixedClock clock(makeDate(2020, 1, 2, 13, 14, 15));
  VBProcess vb;
  struct Row {
    const char* name;
    std::string in;
    Date expected;
  } rows[] = {
      {"DateAloneTakesTimeOfDay", "2005-8-8", makeDate(2005, 8, 8, 13, 14, 15)},
      {"FullDateTime", "2005-08-08 10:11:12", makeDate(2005, 8, 8, 10, 11, 12)},
      {"Cleaned", " &nbsp;'2005-8-8'\t ", makeDate(2005, 8, 8, 13, 14, 15)},
      {"NotADate", "abc", makeDate(2020, 1, 2, 13, 14, 15)},
      {"Empty", "", makeDate(2020, 1, 2, 13, 14, 15)},
  };
  for (const auto& r : rows) EXPECT_EQ(vb.Formatime(r.in), Variant(r.expected)) << r.name;
}

// Dates as real sites print them. The server's zone is pinned to eight hours east of UTC.
TEST(Formatime, FormsOfRealSites) {
  // The old TZ is saved before it is changed, so it can be restored or unset at the end. Under
  // POSIX, "XST-8" means eight hours east of UTC.
  const char* oldZone = std::getenv("TZ");
  const std::string saved = oldZone ? oldZone : "";
  setenv("TZ", "XST-8", 1);
  tzset();
  // With that zone, "08:30:00Z" is 16:30 local time and "+08:00" is already local time, while
  // dates without a time still take 13:14:15 from the clock.
  FixedClock clock(makeDate(2020, 1, 2, 13, 14, 15));
  VBProcess vb;
  struct Row {
    const char* name;
    std::string in;
    Date expected;
  } rows[] = {
      {"MonthName", "October 07, 2026", makeDate(2026, 10, 7, 13, 14, 15)},
      {"DayFirst", "7 Oct 2026", makeDate(2026, 10, 7, 13, 14, 15)},
      {"ShortMonthWithPoint", "Oct. 7, 2026", makeDate(2026, 10, 7, 13, 14, 15)},
      {"IsoUtc", "2026-10-07T08:30:00Z", makeDate(2026, 10, 7, 16, 30, 0)},
      {"IsoOffset", "2026-10-07T08:30:00+08:00", makeDate(2026, 10, 7, 8, 30, 0)},
      {"ChineseWithTime", "2026年10月7日 08:30", makeDate(2026, 10, 7, 8, 30, 0)},
      {"QuotedAndSpaced", "&nbsp;\"Oct 7, 2026\" ", makeDate(2026, 10, 7, 13, 14, 15)},
      {"StillNoDate", "last Tuesday", makeDate(2020, 1, 2, 13, 14, 15)},
  };
  for (const auto& r : rows) EXPECT_EQ(vb.Formatime(r.in), Variant(r.expected)) << r.name;
  // ReadTime reports failure as an empty optional, where Formatime falls back to the present
  // moment, and it too fills in the clock's time of day.
  EXPECT_FALSE(vb.ReadTime("last Tuesday").has_value());
  EXPECT_EQ(vb.ReadTime("7 Oct 2026"), makeDate(2026, 10, 7, 13, 14, 15));
  // Restores exactly the earlier state: the saved value if TZ was set, otherwise no TZ at all.
  if (oldZone) {
    setenv("TZ", saved.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

TEST(FormatSize, Kilobytes) {
  VBProcess vb;
  struct Row {
    const char* name;
    std::string in;
    int64_t kb;
  } rows[] = {
      {"Megabytes", "1.5 MB", 1536},
      {"FullWidth", "1.5ＭＢ", 1536},
      {"Bytes", "2048 Bytes", 2},
      {"BareNumber", "300", 300},
      {"Gigabytes", "2 GB", 2097152},
      {"Entity", "1.5&nbsp;MB", 1536},
      {"Kilobytes", "12k", 12},
      {"IdeographicSpace", "3\xE3\x80\x80KB", 3},
      {"UnknownUnit", "1 TB", 0},
      {"Text", "abc", 0},
      {"Empty", "", 0},
  };
  for (const auto& r : rows) EXPECT_EQ(vb.FormatSize(r.in), Currency{r.kb * 10000}) << r.name;
  // Fractions are kept, not rounded to whole kilobytes: 0.5 KB is stored as 5000.
  EXPECT_EQ(vb.FormatSize("0.5 KB"), Currency{5000});
}

// Sizes under 1024 give a plain byte count. Larger sizes give three significant digits in the
// biggest fitting unit (1.50KB, 20.0KB, 500KB), followed by the exact count with thousands
// separators.
TEST(FormatFileSize, Texts) {
  VBProcess vb;
  struct Row {
    double size;
    std::string expected;
  } rows[] = {
      {500, "500 Bytes"},
      {1536, "1.50KB (1,536 Bytes)"},
      {20480, "20.0KB (20,480 Bytes)"},
      {512000, "500KB (512,000 Bytes)"},
      {5242880, "5.00MB (5,242,880 Bytes)"},
      // From 2 GiB up the size is still described instead of failing the page.
      {3221225472.0, "3.00GB (3,221,225,472 Bytes)"},
      {1.2e16, " (12,000,000,000,000,000 Bytes)"},
  };
  for (const auto& r : rows) EXPECT_EQ(vb.FormatFileSize(r.size), r.expected) << r.size;
}

// The gbk helper turns a GBK code into UTF-8, so rows can name a character by its code. Chinese
// characters map to letter ranges, a Latin letter maps to its uppercase after leading blanks are
// trimmed, a digit maps to "0-9", and anything else maps to "A-9".
TEST(ReadAlpha, LetterIndex) {
  VBProcess vb;
  auto gbk = [](int code) {
    std::string s;
    text::appendUtf8(s, text::charFromGbk(code));
    return s;
  };
  struct Row {
    const char* name;
    std::string in, expected;
  } rows[] = {
      {"FirstLevel1Character", gbk(45217) + "x", "A-Z"},   // 啊
      {"Bei", "北京", "B-Z"},
      {"Zhong", "中国", "Z-Z"},
      {"HandPlaced", gbk(48739), "L-Z"},                  // excluded from J-Z
      {"FirstRowWins", gbk(38395), "D-Z"},                // also listed under Z-Z
      {"Lower", "b", "B"},
      {"Upper", " Zed", "Z"},
      {"Digit", "7x", "0-9"},
      {"Punctuation", "#", "A-9"},
      {"Empty", "", "A-9"},
      {"Blank", "   ", "A-9"},
  };
  for (const auto& r : rows) EXPECT_EQ(vb.ReadAlpha(r.in), r.expected) << r.name;
}

// stars has five slots so it can be indexed directly by values 2 to 4. The ASSERTs run before the
// increment, so a value out of range stops the test instead of writing outside the array.
TEST(RandomCounters, StayInTheirRanges) {
  VBProcess vb;
  int stars[5] = {0};
  for (int i = 0; i < 2000; ++i) {
    int32_t h = vb.GetRndHits();
    EXPECT_GE(h, 100);
    EXPECT_LE(h, 999);
    int32_t s = vb.GetRndStar();
    ASSERT_GE(s, 2);
    ASSERT_LE(s, 4);
    ++stars[s];
  }
  EXPECT_GT(stars[3], stars[2]);  // 3 is three times as likely
  EXPECT_GT(stars[3], stars[4]);
}

// ChkNumeric gives a 32-bit whole number, with negatives and anything that does not fit giving 0,
// and rounds halves to even (2.5 gives 2, 3.5 gives 4). CheckNumeric keeps the sign and fraction
// as Currency times 10000, so "-5" is -50000. Text, empty input, null and "1 or 1=1" give 0 in
// both.
TEST(RequestChecks, Numbers) {
  VBProcess vb;
  struct Row {
    const char* name;
    Variant in;
    int32_t chk;
    int64_t currencyScaled;
  } rows[] = {
      {"Plain", Variant("12"), 12, 120000},
      {"Negative", Variant("-5"), 0, -50000},
      {"HalfToEvenDown", Variant("2.5"), 2, 25000},
      {"HalfToEvenUp", Variant("3.5"), 4, 35000},
      {"Text", Variant("abc"), 0, 0},
      {"Empty", Variant(""), 0, 0},
      {"Null", Variant::null(), 0, 0},
      {"SqlInjection", Variant("1 or 1=1"), 0, 0},
      // Beyond 32 bits a request number is no row number: 0 instead of failing the page.
      {"Huge", Variant("99999999999"), 0, 999999999990000},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(vb.ChkNumeric(r.in), r.chk) << r.name;
    EXPECT_EQ(vb.CheckNumeric(r.in), Currency{r.currencyScaled}) << r.name;
  }
  // 1e30 does not fit in Currency, so CheckNumeric throws AutomationError, while "99999999999"
  // still fits and comes back scaled.
  EXPECT_THROW(vb.CheckNumeric(Variant("1e30")), AutomationError);
}

// ChkBoolean is true for "True" or any non-zero number, and false for words such as "yes" and for
// null. CheckNull is true only when something is left after trimming blanks.
TEST(RequestChecks, BooleansAndBlanks) {
  VBProcess vb;
  EXPECT_TRUE(vb.ChkBoolean(Variant("True")));
  EXPECT_FALSE(vb.ChkBoolean(Variant("false")));
  EXPECT_TRUE(vb.ChkBoolean(Variant("-1")));
  EXPECT_TRUE(vb.ChkBoolean(Variant("2")));
  EXPECT_FALSE(vb.ChkBoolean(Variant("0")));
  EXPECT_FALSE(vb.ChkBoolean(Variant("yes")));
  EXPECT_FALSE(vb.ChkBoolean(Variant::null()));
  EXPECT_TRUE(vb.CheckNull(Variant(" 中 ")));
  EXPECT_FALSE(vb.CheckNull(Variant("   ")));
  EXPECT_FALSE(vb.CheckNull(Variant::null()));
}

// CheckStr doubles single quotes and drops NUL bytes. CheckNostr removes quotes, double quotes,
// CR, LF, tabs and surrounding spaces, and turns % into a full-width ％.
TEST(RequestChecks, SqlTexts) {
  VBProcess vb;
  EXPECT_EQ(vb.CheckStr(Variant("it's")), "it''s");
  EXPECT_EQ(vb.CheckStr(Variant(std::string("a\0'b", 4))), "a''b");
  EXPECT_EQ(vb.CheckStr(Variant::null()), "");
  EXPECT_EQ(vb.CheckNostr(Variant(" a'b\"c\r\n\td%e ")), "abcd％e");
  EXPECT_EQ(vb.CheckNostr(Variant("   ")), "");
  EXPECT_EQ(vb.CheckNostr(Variant("中文")), "中文");
}

// Dispatch converts the arguments. For example, the Currency from CheckNumeric("1.5") reads back
// as 2 through toLong, and a null ReadAlpha argument gives "A-9".
TEST(ValueMembers, CallableByName) {
  auto vb = std::make_shared<VBProcess>();
  EXPECT_EQ(toText(vb->call("FormatDate", {Variant(makeDate(2005, 8, 8)), Variant(int32_t{2})})), "2005-08-08");
  EXPECT_EQ(toLong(vb->call("ChkNumeric", {"42"})), 42);
  EXPECT_EQ(toText(vb->call("ReadAlpha", {Variant::null()})), "A-9");
  EXPECT_EQ(toText(vb->call("FormatFileSize", {1536.0})), "1.50KB (1,536 Bytes)");
  EXPECT_EQ(vb->call("FormatSize", {"1 MB"}), Variant(Currency{10240000}));
  EXPECT_EQ(toText(vb->call("CheckStr", {"'"})), "''");
  EXPECT_EQ(toText(vb->call("CheckNostr", {"'"})), "");
  EXPECT_TRUE(toBool(vb->call("CheckNull", {"x"})));
  EXPECT_TRUE(toBool(vb->call("ChkBoolean", {"true"})));
  EXPECT_EQ(toLong(vb->call("CheckNumeric", {"1.5"})), 2);
  int32_t hits = toLong(vb->call("GetRndHits"));
  EXPECT_TRUE(hits >= 100 && hits <= 999);
  EXPECT_NO_THROW(vb->call("GetRndStar"));
  EXPECT_NO_THROW(vb->call("Formatime", {"2005-8-8"}));
}

}  // namespace
}  // namespace tv::toolkit
