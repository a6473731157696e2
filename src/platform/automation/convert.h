// The host's conversion rules between Variant kinds, dates and number formats.
// Every function here either returns the converted value or raises AutomationError
// (TypeMismatch, Overflow) exactly where the host's CStr/CInt/CLng/... would.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/automation/variant.h"

namespace tv {

// CStr: text of a value. Booleans give "True"/"False", dates "YYYY-MM-DD HH:MM:SS"
// (only the date when the time is midnight, only the time when the date part is zero),
// Null raises TypeMismatch, Empty gives "".
std::string toText(const Variant& v);
// Like toText, but Null and errors give "" instead of raising (the "& """ idiom of pages).
std::string toTextOrEmpty(const Variant& v);
// The full form "YYYY-MM-DD HH:MM:SS" of a date, whatever its time (for storage and exchange).
std::string dateTimeText(Date d);
// CInt / CLng: halves round to even; out of range raises Overflow; text must be numeric.
int16_t toInteger(const Variant& v);
int32_t toLong(const Variant& v);
// CCur: four decimals, banker's rounding.
Currency toCurrency(const Variant& v);
// CDbl.
double toDouble(const Variant& v);
// CBool: numbers (0 is False), "true"/"false" in any case, numeric text.
bool toBool(const Variant& v);
// CDate: dates, numbers as serials, text recognised by isDate.
Date toDate(const Variant& v);

// IsNumeric: optional sign, digits, one decimal point, exponent, surrounding spaces;
// numbers and Booleans are numeric, Empty is numeric, Null and dates are not.
bool isNumeric(const Variant& v);
// IsNumeric of a text; "&H" followed by up to 8 hex digits is numeric as well.
bool isNumericText(std::string_view text);
// IsDate: dates, and text in the forms the host recognised (see parseDate).
bool isDate(const Variant& v);
// Recognises "YYYY-MM-DD", "YYYY/MM/DD", with optional " HH:MM[:SS]", plus the other common
// forms the host accepted ("MM/DD/YYYY", "HH:MM:SS" alone, "YYYY年MM月DD日").
std::optional<Date> parseDate(std::string_view text);

// Date building and parts.
Date makeDate(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);
struct DateParts {
  int year, month, day, hour, minute, second, weekday;  // weekday: 1 = Sunday, as the host
};
DateParts dateParts(Date d);
Date dateOnly(Date d);  // the host's DateValue
Date now();             // local time (tests may override with setClockForTesting)
// Whole-unit differences as the host's DateDiff("s"/"n"/"h"/"d", a, b): b - a.
int64_t diffSeconds(Date a, Date b);
int64_t diffDays(Date a, Date b);
Date addSeconds(Date d, int64_t seconds);
Date addDays(Date d, int64_t days);
// Seconds since midnight, with fractions (the host's Timer).
double timer();
// Overrides now() and timer() for tests; pass std::nullopt to return to the real clock.
void setClockForTesting(std::optional<Date> fixed);

// Number formats used by the pages: "#,##0", "0.00", "0.0", "0" (halves away from zero,
// as the host's Format does).
std::string formatNumber(double value, std::string_view format);

}  // namespace tv
