// The host's conversion rules: text forms, rounding halves to even, overflow, numeric and
// date recognition, date arithmetic and the page number formats.
#include "platform/automation/convert.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "error_number.h"

namespace tv {
namespace {

using testing::errorNumberOf;

// A Currency holds the amount times 10000, so cur(15000) is 1.5 and cur(-1) is -0.0001.
Variant cur(int64_t scaled) { return Variant(Currency{scaled}); }
// Narrowing to int16_t gives the Integer kind rather than Long.
Variant i16(int v) { return Variant(static_cast<int16_t>(v)); }
Variant i32(int32_t v) { return Variant(v); }

// ---- toText ----------------------------------------------------------------------------

TEST(ToTextTest, FormsOfEachKind) {
  // Doubles print with at most 15 significant digits, so 0.1 + 0.2 shows as 0.3. The exponent form
  // starts at 1E+15 and below 0.0001, negative zero prints as 0, and currency drops trailing
  // zeros. A date prints without a time at midnight and without a date on serial day 0.
  struct Case {
    const char* name;
    Variant value;
    std::string text;
  } cases[] = {
      {"empty", Variant(), ""},
      {"true", Variant(true), "True"},
      {"false", Variant(false), "False"},
      {"integer", i16(-5), "-5"},
      {"long", i32(2147483647), "2147483647"},
      {"currency with decimals", cur(15000), "1.5"},
      {"currency smallest step", cur(-1), "-0.0001"},
      {"currency whole", cur(20000), "2"},
      {"currency minimum", cur(std::numeric_limits<int64_t>::min()), "-922337203685477.5808"},
      {"sum shows 15 digits", Variant(0.1 + 0.2), "0.3"},
      {"third", Variant(1.0 / 3), "0.333333333333333"},
      {"large uses exponent", Variant(1e20), "1E+20"},
      {"fifteen digits stay plain", Variant(123456789012345.0), "123456789012345"},
      {"1e15 uses exponent", Variant(1e15), "1E+15"},
      {"long mantissa rounds", Variant(123456789012345678.0), "1.23456789012346E+17"},
      {"small plain", Variant(0.0001), "0.0001"},
      {"smaller uses exponent", Variant(0.00001), "1E-05"},
      {"small with mantissa", Variant(-2.5e-10), "-2.5E-10"},
      {"negative zero", Variant(-0.0), "0"},
      {"whole double", Variant(42.0), "42"},
      {"date and time", Variant(makeDate(2024, 1, 31, 13, 45, 7)), "2024-01-31 13:45:07"},
      {"midnight shows the date only", Variant(makeDate(2024, 1, 31)), "2024-01-31"},
      {"zero date shows the time only", Variant(Date{0.5}), "12:00:00"},
      {"text", Variant("中文 text"), "中文 text"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(toText(c.value), c.text);
  }
}

// Null and arrays raise TypeMismatch from toText, while toTextOrEmpty maps Null and Missing to "".
TEST(ToTextTest, NullAndObjectsAreTypeMismatch) {
  EXPECT_EQ(errorNumberOf([] { toText(Variant::null()); }), err::TypeMismatch);
  EXPECT_EQ(errorNumberOf([] { toText(Variant(SafeArray::vector({}))); }), err::TypeMismatch);
  EXPECT_EQ(toTextOrEmpty(Variant::null()), "");
  EXPECT_EQ(toTextOrEmpty(Variant::missing()), "");
  EXPECT_EQ(toTextOrEmpty(i32(7)), "7");
}

// dateTimeText always writes both parts; serial 0 is 1899-12-30 at midnight.
TEST(ToTextTest, DateTimeTextIsAlwaysTheFullForm) {
  EXPECT_EQ(dateTimeText(makeDate(2024, 1, 31)), "2024-01-31 00:00:00");
  EXPECT_EQ(dateTimeText(Date{0}), "1899-12-30 00:00:00");
}

// ---- whole numbers ------------------------------------------------------------------------

TEST(ToIntegerTest, RoundsHalvesToEven) {
  // Halves go to the even neighbour for doubles, text and currency alike: 2.5 gives 2, 3.5 gives
  // 4, and -32768.5 gives -32768. Currency compares scaled units, so cur(-25001), which is
  // -2.5001, lies past the half and gives -3. Text is trimmed and may be hex (&H) or use an
  // exponent. True converts to -1 and Empty to 0.
  struct Case {
    const char* name;
    Variant value;
    int16_t expected;
  } cases[] = {
      {"2.5", Variant(2.5), 2},
      {"3.5", Variant(3.5), 4},
      {"-2.5", Variant(-2.5), -2},
      {"-3.5", Variant(-3.5), -4},
      {"0.5", Variant(0.5), 0},
      {"1.5", Variant(1.5), 2},
      {"2.51", Variant(2.51), 3},
      {"-2.49", Variant(-2.49), -2},
      {"text 2.5", Variant("2.5"), 2},
      {"text with spaces", Variant("  12 "), 12},
      {"currency 2.5", cur(25000), 2},
      {"currency 3.5", cur(35000), 4},
      {"currency -2.5", cur(-25000), -2},
      {"currency -2.5001", cur(-25001), -3},
      {"true is -1", Variant(true), -1},
      {"false", Variant(false), 0},
      {"empty", Variant(), 0},
      {"top", Variant(32767.4), 32767},
      {"bottom half rounds to even", Variant(-32768.5), -32768},
      {"hex text", Variant("&H7FFF"), 32767},
      {"exponent text", Variant("1e3"), 1000},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(toInteger(c.value), c.expected);
  }
}

// 32767.5 rounds to the even 32768, which no longer fits, so it overflows; NaN overflows too.
// cur(327680000) is 32768. Non-numeric text, including empty text, is a TypeMismatch, even though
// an Empty value converts to 0.
TEST(ToIntegerTest, OverflowAndTypeMismatch) {
  struct Case {
    const char* name;
    Variant value;
    int32_t number;
  } cases[] = {
      {"half rounds past the top", Variant(32767.5), err::Overflow},
      {"long too big", i32(40000), err::Overflow},
      {"below", i32(-32769), err::Overflow},
      {"text too big", Variant("1e10"), err::Overflow},
      {"not a number", Variant(std::nan("")), err::Overflow},
      {"currency too big", cur(327680000), err::Overflow},
      {"letters", Variant("abc"), err::TypeMismatch},
      {"empty text", Variant(""), err::TypeMismatch},
      {"null", Variant::null(), err::TypeMismatch},
      {"array", Variant(SafeArray::vector({})), err::TypeMismatch},
      {"missing", Variant::missing(), err::TypeMismatch},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(errorNumberOf([&] { toInteger(c.value); }), c.number);
  }
}

// The same half-to-even rule holds at the Long edges. 2147483646.5 stays 2147483646 and
// -2147483648.5 gives the minimum, while 2147483647.5 becomes 2147483648 and overflows.
// "&HFFFFFFFF" reads as a 32-bit pattern, giving -1. The date at 18:00 is serial 45322.75, which
// rounds to 45323.
TEST(ToLongTest, RangeEdgesAndForms) {
  EXPECT_EQ(toLong(Variant(2147483646.5)), 2147483646);
  EXPECT_EQ(toLong(Variant(-2147483648.5)), std::numeric_limits<int32_t>::min());
  EXPECT_EQ(errorNumberOf([] { toLong(Variant(2147483647.5)); }), err::Overflow);
  EXPECT_EQ(errorNumberOf([] { toLong(Variant("2147483648")); }), err::Overflow);
  EXPECT_EQ(toLong(Variant("-2147483648")), std::numeric_limits<int32_t>::min());
  EXPECT_EQ(toLong(Variant("&H10")), 16);
  EXPECT_EQ(toLong(Variant("&HFFFFFFFF")), -1);
  EXPECT_EQ(toLong(Variant(makeDate(2024, 1, 31, 18, 0, 0))), 45323);
  EXPECT_EQ(toLong(i16(-7)), -7);
}

// ---- currency, double, Boolean, date -------------------------------------------------------

TEST(ToCurrencyTest, KeepsFourDecimalsExactly) {
  // Text is read as an exact decimal, so halves still go to even. "1.23455" is 12345.5 units and
  // gives 12346, and "1.23445" is 12344.5 and gives 12344. Any digit past the half rounds up,
  // giving 12345. The double 0.00005 is 0.5 units and gives 0.
  struct Case {
    const char* name;
    Variant value;
    int64_t scaled;
  } cases[] = {
      {"text rounds the fifth decimal up", Variant("1.23456"), 12346},
      {"text half goes to even (up)", Variant("1.23455"), 12346},
      {"text half goes to even (down)", Variant("1.23445"), 12344},
      {"text just over half", Variant("1.234450001"), 12345},
      {"negative text", Variant("-1.5"), -15000},
      {"largest", Variant("922337203685477.5807"), std::numeric_limits<int64_t>::max()},
      {"smallest", Variant("-922337203685477.5808"), std::numeric_limits<int64_t>::min()},
      {"exponent text", Variant("1.5e3"), 15000000},
      {"double", Variant(1.5), 15000},
      {"double half to even", Variant(0.00005), 0},
      {"true", Variant(true), -10000},
      {"long", i32(-3), -30000},
      {"empty", Variant(), 0},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(toCurrency(c.value).scaled, c.scaled);
  }
  EXPECT_EQ(errorNumberOf([] { toCurrency(Variant("922337203685477.5808")); }), err::Overflow);
  EXPECT_EQ(errorNumberOf([] { toCurrency(Variant("99999999999999999999")); }), err::Overflow);
  EXPECT_EQ(errorNumberOf([] { toCurrency(Variant(1e300)); }), err::Overflow);
  EXPECT_EQ(errorNumberOf([] { toCurrency(Variant("1.5 MB")); }), err::TypeMismatch);
}

// Text may carry spaces and a bare leading dot. Currency divides by 10000, and a date gives its
// serial. Underflowing text such as "1e-400" gives 0, while "1e400" is a TypeMismatch, not an
// Overflow.
TEST(ToDoubleTest, Forms) {
  EXPECT_EQ(toDouble(Variant("1e3")), 1000);
  EXPECT_EQ(toDouble(Variant(" -.5 ")), -0.5);
  EXPECT_EQ(toDouble(cur(12345)), 1.2345);
  EXPECT_EQ(toDouble(Variant(true)), -1);
  EXPECT_EQ(toDouble(Variant()), 0);
  EXPECT_EQ(toDouble(Variant(Date{1.25})), 1.25);
  EXPECT_EQ(toDouble(Variant("1e-400")), 0);
  EXPECT_EQ(errorNumberOf([] { toDouble(Variant("1e400")); }), err::TypeMismatch);
  EXPECT_EQ(errorNumberOf([] { toDouble(Variant::null()); }), err::TypeMismatch);
}

// True and False are recognised in any letter case with spaces around them. Other text must be
// numeric and is true when nonzero, so "0.1" is true; "yes" and "" are TypeMismatch.
TEST(ToBoolTest, WordsAndNumbers) {
  struct Case {
    const char* name;
    Variant value;
    bool expected;
  } cases[] = {
      {"TRUE", Variant("TRUE"), true},
      {"False with spaces", Variant(" false "), false},
      {"mixed case", Variant("tRuE"), true},
      {"zero text", Variant("0"), false},
      {"two text", Variant("2"), true},
      {"minus one", Variant("-1"), true},
      {"fraction", Variant("0.1"), true},
      {"empty", Variant(), false},
      {"double zero", Variant(0.0), false},
      {"integer", i16(3), true},
      {"currency", cur(1), true},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(toBool(c.value), c.expected);
  }
  EXPECT_EQ(errorNumberOf([] { toBool(Variant("yes")); }), err::TypeMismatch);
  EXPECT_EQ(errorNumberOf([] { toBool(Variant("")); }), err::TypeMismatch);
  EXPECT_EQ(errorNumberOf([] { toBool(Variant::null()); }), err::TypeMismatch);
}

// Numbers are taken as serials, so the Long 2 is 1900-01-01 and Empty gives serial 0. A serial
// past the calendar overflows.
TEST(ToDateTest, Forms) {
  EXPECT_EQ(toDate(Variant("2024-01-31")), makeDate(2024, 1, 31));
  EXPECT_EQ(toDate(Variant(45322.5)), (Date{45322.5}));
  EXPECT_EQ(toDate(i32(2)), makeDate(1900, 1, 1));
  EXPECT_EQ(toDate(Variant()), (Date{0}));
  EXPECT_EQ(errorNumberOf([] { toDate(Variant("abc")); }), err::TypeMismatch);
  EXPECT_EQ(errorNumberOf([] { toDate(Variant::null()); }), err::TypeMismatch);
  EXPECT_EQ(errorNumberOf([] { toDate(Variant(1e10)); }), err::Overflow);
}

// ---- recognition ----------------------------------------------------------------------------

TEST(IsNumericTest, Texts) {
  // Spaces and tabs may surround the number, and an exponent needs digits after it. "1e-400"
  // counts but "1e400" does not. Hex text takes one to eight digits after &H. Full-width digits,
  // "0x", "$" and thousands commas are refused.
  struct Case {
    const char* text;
    bool numeric;
  } cases[] = {
      {"12", true},       {"  12 ", true},   {"\t7\t", true},    {"-5", true},      {"+5", true},
      {"1.5", true},      {".5", true},      {"5.", true},       {"-.5", true},     {"1e3", true},
      {"1E+3", true},     {"2.5e-3", true},  {"1e-400", true},   {"&H10", true},    {"&hff", true},
      {"&HFFFFFFFF", true},
      {"1.2.3", false},   {"", false},       {" ", false},       {"abc", false},    {"1e", false},
      {"e3", false},      {".", false},      {"-", false},       {"+-5", false},    {"1,000", false},
      {"12abc", false},   {"1 2", false},    {"1e400", false},   {"&H", false},     {"&H123456789", false},
      {"&HG", false},     {"$5", false},     {"１２", false},     {"0x10", false},   {"1e3.5", false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(isNumericText(c.text), c.numeric);
    EXPECT_EQ(isNumeric(Variant(c.text)), c.numeric);
  }
}

// Empty counts as numeric and Null does not. Neither a Date value, an array nor Missing counts.
TEST(IsNumericTest, Kinds) {
  EXPECT_TRUE(isNumeric(Variant()));
  EXPECT_FALSE(isNumeric(Variant::null()));
  EXPECT_TRUE(isNumeric(Variant(true)));
  EXPECT_TRUE(isNumeric(cur(1)));
  EXPECT_TRUE(isNumeric(Variant(1.5)));
  EXPECT_FALSE(isNumeric(Variant(makeDate(2024, 1, 31))));
  EXPECT_FALSE(isNumeric(Variant(SafeArray::vector({}))));
  EXPECT_FALSE(isNumeric(Variant::missing()));
}

TEST(IsDateTest, Texts) {
  // Dates must exist in the calendar: 2024 and 2000 have 29 February, while 2023 and 1900 do not.
  // "31/1/2024" is read day first because 31 cannot be a month, while "13/13/2024" fits neither
  // order. Hour 24, PM after an hour above 12, mixed separators and a bare number such as "45000"
  // are all refused.
  struct Case {
    const char* text;
    bool date;
  } cases[] = {
      {"2024-01-31", true},
      {"2024/1/31", true},
      {"2024-1-31 13:45", true},
      {"2024-01-31 13:45:07", true},
      {"2024/01/31  9:05:07", true},
      {" 2024-01-31 ", true},
      {"1/31/2024", true},
      {"31/1/2024", true},
      {"13:45:07", true},
      {"13:45", true},
      {"1:45 PM", true},
      {"2024-01-31 1:45:07 am", true},
      {"2024年1月31日", true},
      {"2024年01月31日 13:45", true},
      {"2024-02-29", true},
      {"2000-02-29", true},
      {"2023-02-29", false},
      {"1900-02-29", false},
      {"2024-02-30", false},
      {"2024-04-31", false},
      {"2024-13-01", false},
      {"2024-00-10", false},
      {"2024-01-00", false},
      {"24:00:00", false},
      {"12:60", false},
      {"13:45:60", false},
      {"13:45 PM", false},
      {"2024-01-31x", false},
      {"2024-01-31 x", false},
      {"2024-01", false},
      {"2024-01/31", false},
      {"0099-01-01", false},
      {"99999-01-01", false},
      {"13/13/2024", false},
      {"45000", false},
      {"abc", false},
      {"", false},
      {"   ", false},
      {"2024年1月", false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(isDate(Variant(c.text)), c.date);
  }
  // A Date value is a date, but a double holding a serial is not.
  EXPECT_TRUE(isDate(Variant(Date{1})));
  EXPECT_FALSE(isDate(Variant(45000.0)));
  EXPECT_FALSE(isDate(Variant::null()));
}

TEST(ParseDateTest, Values) {
  // "2/3/2024" reads month first, as 3 February. A time alone gives a fraction of serial day 0:
  // 1:45 PM is 13:45, 12:00 AM is 0, and 12:30 PM is just past 0.5.
  struct Case {
    const char* text;
    Date expected;
  } cases[] = {
      {"2024-01-31", makeDate(2024, 1, 31)},
      {"2024/1/31 13:45", makeDate(2024, 1, 31, 13, 45, 0)},
      {"2024-01-31 13:45:07", makeDate(2024, 1, 31, 13, 45, 7)},
      {"1/31/2024", makeDate(2024, 1, 31)},
      {"31/1/2024", makeDate(2024, 1, 31)},
      {"2/3/2024", makeDate(2024, 2, 3)},
      {"2024年1月31日", makeDate(2024, 1, 31)},
      {"13:45:07", Date{(13 * 3600 + 45 * 60 + 7) / 86400.0}},
      {"1:45 PM", Date{(13 * 3600 + 45 * 60) / 86400.0}},
      {"12:00 AM", Date{0}},
      {"12:30 PM", Date{0.5 + 30 * 60 / 86400.0}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto d = parseDate(c.text);
    ASSERT_TRUE(d.has_value());
    // Compared as text and also by serial, the serial within 1e-9 since times are fractions of a
    // day.
    EXPECT_EQ(dateTimeText(*d), dateTimeText(c.expected));
    EXPECT_NEAR(d->serial, c.expected.serial, 1e-9);
  }
}

// ---- date arithmetic ---------------------------------------------------------------------

TEST(DateTest, SerialsCountDaysSince18991230) {
  // One unit of serial is one day counted from 1899-12-30, so 1900-01-01 is 2, and 18:00 adds
  // 0.75.
  EXPECT_EQ(makeDate(1899, 12, 30).serial, 0);
  EXPECT_EQ(makeDate(1900, 1, 1).serial, 2);
  EXPECT_EQ(makeDate(2024, 1, 31).serial, 45322);
  EXPECT_DOUBLE_EQ(makeDate(2024, 1, 31, 18, 0, 0).serial, 45322.75);
  // Before the epoch the time is a positive fraction of a negative day.
  EXPECT_DOUBLE_EQ(makeDate(1899, 12, 29, 6, 0, 0).serial, -1.25);
}

TEST(DateTest, PartsRoundTrip) {
  struct Case {
    const char* name;
    // Weekday counts from 1 for Sunday, so Saturday 1899-12-30 is 7 and Wednesday 2024-01-31 is 4.
    // Years from 100 to 9999 round-trip.
    int y, m, d, h, mi, s, weekday;
  } cases[] = {
      {"epoch", 1899, 12, 30, 0, 0, 0, 7},
      {"before the epoch", 1899, 12, 29, 6, 0, 0, 6},
      {"wednesday", 2024, 1, 31, 13, 45, 7, 4},
      {"leap day", 2024, 2, 29, 23, 59, 59, 5},
      {"first date", 100, 1, 1, 0, 0, 1, 6},
      {"last date", 9999, 12, 31, 23, 59, 59, 6},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    DateParts p = dateParts(makeDate(c.y, c.m, c.d, c.h, c.mi, c.s));
    EXPECT_EQ(p.year, c.y);
    EXPECT_EQ(p.month, c.m);
    EXPECT_EQ(p.day, c.d);
    EXPECT_EQ(p.hour, c.h);
    EXPECT_EQ(p.minute, c.mi);
    EXPECT_EQ(p.second, c.s);
    EXPECT_EQ(p.weekday, c.weekday);
  }
}

// Out-of-range parts carry over. Month 13 is January of the next year, day 0 is the last day of
// the month before, and hour 24 is the next day. Year 10000 overflows.
TEST(DateTest, MakeDateCarriesOverLikeDateSerial) {
  EXPECT_EQ(makeDate(2024, 13, 1), makeDate(2025, 1, 1));
  EXPECT_EQ(makeDate(2024, 3, 0), makeDate(2024, 2, 29));
  EXPECT_EQ(makeDate(2024, 0, 1), makeDate(2023, 12, 1));
  EXPECT_EQ(dateTimeText(makeDate(2024, 1, 31, 24, 0, 1)), "2024-02-01 00:00:01");
  EXPECT_EQ(errorNumberOf([] { makeDate(10000, 1, 1); }), err::Overflow);
}

TEST(DateTest, DateOnlyDropsTheTime) {
  EXPECT_EQ(dateOnly(makeDate(2024, 1, 31, 13, 45, 7)), makeDate(2024, 1, 31));
  // Before the epoch, serial -1.25 loses its time by keeping -1, its own day, rather than rounding
  // down to -2.
  EXPECT_EQ(dateOnly(makeDate(1899, 12, 29, 6, 0, 0)), makeDate(1899, 12, 29));
}

TEST(DateTest, OutOfCalendarSerialsOverflow) {
  // A serial beyond the calendar, or NaN, overflows instead of giving parts.
  EXPECT_EQ(errorNumberOf([] { dateParts(Date{1e10}); }), err::Overflow);
  EXPECT_EQ(errorNumberOf([] { dateParts(Date{std::nan("")}); }), err::Overflow);
}

TEST(DateTest, DifferencesInWholeUnits) {
  // diffSeconds counts signed seconds, and diffDays counts changes of calendar day. Two seconds
  // across midnight is one day, while 23 hours within one day is none.
  Date a = makeDate(2024, 1, 31, 23, 59, 59);
  Date b = makeDate(2024, 2, 1, 0, 0, 1);
  EXPECT_EQ(diffSeconds(a, b), 2);
  EXPECT_EQ(diffSeconds(b, a), -2);
  EXPECT_EQ(diffDays(a, b), 1);  // calendar days, not 24-hour periods
  EXPECT_EQ(diffDays(b, a), -1);
  EXPECT_EQ(diffDays(makeDate(2024, 1, 1), makeDate(2024, 1, 1, 23, 0, 0)), 0);
  EXPECT_EQ(diffDays(makeDate(2023, 1, 1), makeDate(2024, 1, 1)), 365);
  // Across the epoch, where the serial's fraction changes direction.
  EXPECT_EQ(diffSeconds(makeDate(1899, 12, 29, 23, 0, 0), makeDate(1899, 12, 30, 1, 0, 0)), 7200);
  // These serials, -1.9583 for 29 December 23:00 and 0.0417 for 30 December 01:00, differ by 2.0.
  // The times are only two hours and one calendar day apart, so differences cannot come from
  // subtracting raw serials.
  EXPECT_EQ(diffDays(makeDate(1899, 12, 29, 23, 0, 0), makeDate(1899, 12, 30, 1, 0, 0)), 1);
}

TEST(DateTest, AddingSecondsAndDays) {
  // Adding crosses both midnight and the epoch. addDays keeps the time of day, and stepping past
  // 9999-12-31 overflows.
  EXPECT_EQ(dateTimeText(addSeconds(makeDate(1899, 12, 30), -3600)), "1899-12-29 23:00:00");
  EXPECT_EQ(dateTimeText(addSeconds(makeDate(2024, 1, 31, 23, 59, 30), 45)), "2024-02-01 00:00:15");
  EXPECT_EQ(dateTimeText(addDays(makeDate(2024, 2, 28, 10, 0, 0), 1)), "2024-02-29 10:00:00");
  EXPECT_EQ(dateTimeText(addDays(makeDate(2024, 3, 1), -1)), "2024-02-29 00:00:00");
  EXPECT_EQ(errorNumberOf([] { addDays(makeDate(9999, 12, 31), 1); }), err::Overflow);
}

TEST(ClockTest, FixedClockDrivesNowAndTimer) {
  // A fixed clock drives now() and timer(); timer() gives seconds since midnight, so 13:45:07
  // gives 49507.
  setClockForTesting(makeDate(2024, 1, 31, 13, 45, 7));
  EXPECT_EQ(now(), makeDate(2024, 1, 31, 13, 45, 7));
  EXPECT_NEAR(timer(), 13 * 3600 + 45 * 60 + 7, 1e-6);
  // nullopt returns to the real clock, whose timer stays within one day's 86400 seconds.
  setClockForTesting(std::nullopt);
  double t = timer();
  EXPECT_GE(t, 0);
  EXPECT_LT(t, 86400);
  // The real clock gives whole seconds, as the host's Now.
  Date n = now();
  DateParts p = dateParts(n);
  EXPECT_EQ(makeDate(p.year, p.month, p.day, p.hour, p.minute, p.second), n);
}

// ---- number formats ----------------------------------------------------------------------------

TEST(FormatNumberTest, PageFormats) {
  // "#,##0" groups thousands. These formats round halves away from zero, unlike the conversions
  // above: 0.5 gives 1, 2.5 gives 3 and -0.5 gives -1. 2.675 and 1.005 round up although their
  // binary doubles lie just below the half, and -0.001 prints as "0.00" without a sign.
  struct Case {
    double value;
    const char* format;
    const char* text;
  } cases[] = {
      {1536, "#,##0", "1,536"},
      {5242880, "#,##0", "5,242,880"},
      {999, "#,##0", "999"},
      {0, "#,##0", "0"},
      {1234567.5, "#,##0", "1,234,568"},
      {-1234.5, "#,##0", "-1,235"},
      {1e20, "#,##0", "100,000,000,000,000,000,000"},
      {0.5, "0", "1"},
      {1.5, "0", "2"},
      {2.5, "0", "3"},
      {-0.5, "0", "-1"},
      {1.5, "0.00", "1.50"},
      {2.675, "0.00", "2.68"},
      {1.005, "0.00", "1.01"},
      {9.995, "0.00", "10.00"},
      {0.05, "0.0", "0.1"},
      {0.04, "0.0", "0.0"},
      {12.3456, "0.0", "12.3"},
      {0.0001, "0", "0"},
      {-0.001, "0.00", "0.00"},
      {1536.0 / 1024, "0.00", "1.50"},
      {0, "0.0", "0.0"},
      {1234.5678, "#,##0.00", "1,234.57"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(std::string(c.format) + " " + std::to_string(c.value));
    EXPECT_EQ(formatNumber(c.value, c.format), c.text);
  }
}

TEST(FormatNumberTest, UnknownFormatsAreRefused) {
  // Only the formats above are accepted; anything else, even "" or "00", raises
  // InvalidProcedureCall.
  for (const char* f : {"", "#", "0.#", "0.", "00", "#,##", "x"}) {
    SCOPED_TRACE(f);
    EXPECT_EQ(errorNumberOf([&] { formatNumber(1, f); }), err::InvalidProcedureCall);
  }
}

}  // namespace
}  // namespace tv
