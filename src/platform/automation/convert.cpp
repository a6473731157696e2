// The host's conversion rules: how a Variant becomes text, a number, a Boolean or a date,
// which texts are numbers and dates, date arithmetic and the page number formats.
#include "platform/automation/convert.h"

#include <time.h>

#include <array>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "platform/automation/error.h"

namespace tv {
namespace {

// ---- small text helpers ---------------------------------------------------------------

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Only space and tab count as blanks, so a newline or other whitespace stays in the text and makes
// scanNumber or parseDate reject it.
bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Returns a view into the caller's text, which must outlive the result.
std::string_view trimBlanks(std::string_view s) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  return s;
}

// Folds only ASCII A–Z; every other byte, including each byte of a multibyte character, must match
// exactly.
bool equalsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// ---- numeric text -----------------------------------------------------------------------

// A numeric text split into its parts; the digits are kept as text so that currency can be
// converted exactly, without a detour through double.
struct NumberText {
  bool negative = false;
  // Both are views into the trimmed text given to scanNumber; either may be empty ("5." has no
  // fraction digits, ".5" no integer digits), but not both.
  std::string_view intDigits;
  std::string_view fracDigits;
  bool hasExponent = false;
  bool hex = false;
  // The raw 32 bits; value holds the same bits read as a signed number.
  uint32_t hexValue = 0;
  double value = 0;
};

// The host's hex form "&H" + 1 to 8 hex digits, read as a 32-bit two's complement number.
std::optional<NumberText> scanHex(std::string_view s) {
  // At least one digit is required; no sign may come before "&H", and from_chars into an unsigned
  // type takes none after it. 8 hex digits always fit in uint32_t.
  if (s.size() < 3 || s[0] != '&' || (s[1] != 'H' && s[1] != 'h')) return std::nullopt;
  std::string_view digits = s.substr(2);
  if (digits.size() > 8) return std::nullopt;
  uint32_t v = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v, 16);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  NumberText n;
  n.hex = true;
  n.hexValue = v;
  // Example: "&HFFFF" gives 65535, while "&HFFFFFFFF" gives bits 0xFFFFFFFF and the value -1.
  n.value = static_cast<double>(static_cast<int32_t>(v));
  return n;
}

// Optional sign, digits with at most one decimal point, an optional exponent, surrounding
// blanks. A value beyond the range of a double is not a number.
std::optional<NumberText> scanNumber(std::string_view text) {
  std::string_view s = trimBlanks(text);
  if (auto hex = scanHex(s)) return hex;
  NumberText n;
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) n.negative = s[i++] == '-';
  size_t intStart = i;
  while (i < s.size() && isDigit(s[i])) ++i;
  n.intDigits = s.substr(intStart, i - intStart);
  if (i < s.size() && s[i] == '.') {
    size_t fracStart = ++i;
    while (i < s.size() && isDigit(s[i])) ++i;
    n.fracDigits = s.substr(fracStart, i - fracStart);
  }
  // A bare sign, a bare "." or an empty text is not a number.
  if (n.intDigits.empty() && n.fracDigits.empty()) return std::nullopt;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t expStart = i;
    while (i < s.size() && isDigit(s[i])) ++i;
    if (i == expStart) return std::nullopt;
    n.hasExponent = true;
  }
  // Any other trailing character makes the whole text not a number, e.g. "1,000" or "12abc".
  if (i != s.size()) return std::nullopt;
  // from_chars takes no leading '+'; the sign is applied afterwards.
  size_t numStart = intStart;
  double v = 0;
  // Parsing starts after the sign, at intStart.
  auto [end, ec] = std::from_chars(s.data() + numStart, s.data() + s.size(), v, std::chars_format::general);
  if (ec == std::errc::result_out_of_range) {
    // Underflow to zero is still a number; overflow is not.
    bool hugeExponent = true;
    std::string_view rest = s.substr(numStart);
    size_t e = rest.find_first_of("eE");
    // Only an exponent that begins with '-' marks underflow: "1e-400" reads as 0 and "-1e-400" as
    // -0.0, while "1e400", or a long run of digits with no exponent, is rejected.
    if (e != std::string_view::npos && e + 1 < rest.size() && rest[e + 1] == '-') hugeExponent = false;
    if (hugeExponent) return std::nullopt;
    v = 0;
  } else if (ec != std::errc() || end != s.data() + s.size()) {
    return std::nullopt;
  }
  n.value = n.negative ? -v : v;
  return n;
}

[[noreturn]] void typeMismatch() { raise(err::TypeMismatch); }
[[noreturn]] void overflow() { raise(err::Overflow); }

// Hex texts give their signed value, so "&HFFFFFFFF" is -1.
double numberFromText(const std::string& s) {
  auto n = scanNumber(s);
  if (!n) typeMismatch();
  return n->value;
}

// Rounds to the nearest whole number, halves to the even neighbour (the host's CInt/CLng).
double roundHalfEven(double x) {
  // Floor-based, so negatives work too: 2.5 gives 2, 3.5 gives 4, -2.5 gives -2 (floor -3 is odd,
  // so -3 + 1). A NaN input gives NaN, which wholeInRange turns into an overflow.
  double f = std::floor(x);
  double d = x - f;
  if (d < 0.5) return f;
  if (d > 0.5) return f + 1;
  return std::fmod(f, 2.0) == 0 ? f : f + 1;
}

// Currency to a whole number, halves to even.
int64_t currencyToWhole(Currency c) {
  // Division truncates toward zero and the remainder carries the sign, so each side is adjusted on
  // its own: 35000 (3.5) gives 4, -25000 (-2.5) gives -2, -35000 gives -4.
  int64_t q = c.scaled / 10000;
  int64_t r = c.scaled % 10000;  // same sign as scaled
  if (r > 5000 || (r == 5000 && (q % 2 != 0))) ++q;
  if (r < -5000 || (r == -5000 && (q % 2 != 0))) --q;
  return q;
}

template <class Int>
Int wholeInRange(double rounded) {
  // Written as a negated range test so that NaN also fails. For int16_t, 32767.5 rounds to 32768
  // and overflows.
  if (!(rounded >= static_cast<double>(std::numeric_limits<Int>::min()) &&
        rounded <= static_cast<double>(std::numeric_limits<Int>::max())))
    overflow();
  return static_cast<Int>(rounded);
}

template <class Int>
Int toWhole(const Variant& v) {
  // True converts to -1. Strings are read as numbers, then rounded half to even ("2.5" gives 2).
  // Null, Error, Array and Object raise a type mismatch.
  switch (v.type()) {
    case VarType::Empty: return 0;
    case VarType::Boolean: return v.asBool() ? -1 : 0;
    case VarType::Integer: return wholeInRange<Int>(v.asInteger());
    case VarType::Long: return wholeInRange<Int>(v.asLong());
    case VarType::Currency: return wholeInRange<Int>(static_cast<double>(currencyToWhole(v.asCurrency())));
    case VarType::Double: return wholeInRange<Int>(roundHalfEven(v.asDouble()));
    case VarType::Date: return wholeInRange<Int>(roundHalfEven(v.asDate().serial));
    case VarType::String: return wholeInRange<Int>(roundHalfEven(numberFromText(v.asString())));
    default: typeMismatch();
  }
}

// Example: 1.23456 scales to 12345.6 and rounds to 12346, which is 1.2346.
Currency currencyFromDouble(double x) {
  // The bounds are [-2^63, 2^63), so the lowest allowed value is exactly the int64 minimum. The
  // negated test also sends NaN to overflow.
  double scaled = roundHalfEven(x * 10000.0);
  // 2^63 is exactly representable; anything at or beyond it does not fit.
  if (!(scaled >= -9223372036854775808.0 && scaled < 9223372036854775808.0)) overflow();
  return Currency{static_cast<int64_t>(scaled)};
}

// Exact decimal text to currency: four decimals kept, the rest rounded half to even.
Currency currencyFromText(const std::string& s) {
  // Hex and exponent forms cannot be read digit by digit, so they go through double.
  auto n = scanNumber(s);
  if (!n) typeMismatch();
  if (n->hex || n->hasExponent) return currencyFromDouble(n->value);
  uint64_t mag = 0;
  auto push = [&](char digit) {
    if (__builtin_mul_overflow(mag, uint64_t{10}, &mag) ||
        __builtin_add_overflow(mag, static_cast<uint64_t>(digit - '0'), &mag))
      overflow();
  };
  // The magnitude is built in ten-thousandths. Each step checks for uint64 overflow, so an
  // over-long digit run raises overflow instead of wrapping.
  for (char c : n->intDigits) push(c);
  std::string_view frac = n->fracDigits;
  // Short fractions are padded with zeros: "12.3" gives 123000.
  for (size_t i = 0; i < 4; ++i) push(i < frac.size() ? frac[i] : '0');
  // Rounding from the fifth decimal on. "12.345678" gives 123456, then next '7' rounds up to
  // 123457. "0.00015" gives 1, next '5' with nothing after and 1 odd, so it becomes 2. "0.00005"
  // stays 0.
  if (frac.size() > 4) {
    char next = frac[4];
    bool restNonZero = frac.substr(5).find_first_not_of('0') != std::string_view::npos;
    bool up = next > '5' || (next == '5' && (restNonZero || (mag % 2 == 1)));
    if (up && __builtin_add_overflow(mag, uint64_t{1}, &mag)) overflow();
  }
  const uint64_t limit = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  // A negative value may have a magnitude one larger than the positive limit; that magnitude maps
  // straight to the int64 minimum, because negating it as int64 would overflow.
  if (n->negative) {
    if (mag > limit + 1) overflow();
    return Currency{mag == limit + 1 ? std::numeric_limits<int64_t>::min() : -static_cast<int64_t>(mag)};
  }
  if (mag > limit) overflow();
  return Currency{static_cast<int64_t>(mag)};
}

// Trailing zeros of the fraction are dropped and there is no point for whole values: scaled -12500
// gives "-1.25", 30000 gives "3", -50 gives "-0.005".
std::string currencyText(Currency c) {
  bool negative = c.scaled < 0;
  // Negating as unsigned also handles the int64 minimum.
  uint64_t mag = negative ? 0 - static_cast<uint64_t>(c.scaled) : static_cast<uint64_t>(c.scaled);
  std::string out = std::to_string(mag / 10000);
  uint64_t frac = mag % 10000;
  if (frac != 0) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%04u", static_cast<unsigned>(frac));
    std::string f(buf);
    while (f.back() == '0') f.pop_back();
    out += "." + f;
  }
  return negative ? "-" + out : out;
}

// The host's text of a double: 15 significant digits, the exponent form "1E+20" only for
// very large or very small magnitudes.
std::string doubleText(double d) {
  // %.15g switches to exponent form when the decimal exponent is below -4 or at least 15. So 1e15
  // gives "1E+15", 0.00001 gives "1E-05", and 0.0001 stays "0.0001".
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d < 0 ? "-Infinity" : "Infinity";
  // Negative zero also gives "0".
  if (d == 0) return "0";
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.15g", d);
  std::string s(buf);
  for (auto& c : s)
    if (c == 'e') c = 'E';
  return s;
}

// ---- calendar ---------------------------------------------------------------------------

// Days from 1970-01-01 of a proleptic Gregorian date (month 1-12).
constexpr int64_t daysFromCivil(int64_t y, int64_t m, int64_t d) {
  // Counts from a year shifted to begin in March, so a leap day falls at the end of its year.
  // Years are grouped in 400-year eras of 146097 days, and negative years use floor division.
  // 1970-01-01 gives 0 and 1899-12-30 gives -25569.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

struct Civil {
  int64_t year;
  int month;
  int day;
};

// The exact inverse of daysFromCivil for the same day count.
constexpr Civil civilFromDays(int64_t z) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  return Civil{yoe + era * 400 + (m <= 2), m, d};
}

// Serials count days from this day. kFirstDay and kLastDay are serials, not day counts from 1970.
constexpr int64_t kEpoch = daysFromCivil(1899, 12, 30);  // serial 0
constexpr int64_t kFirstDay = daysFromCivil(100, 1, 1) - kEpoch;      // the host's first date
constexpr int64_t kLastDay = daysFromCivil(9999, 12, 31) - kEpoch;    // and its last

bool isLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int daysInMonth(int y, int m) {
  static constexpr std::array<int, 12> days{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // m must be 1–12, or the index leaves the array. validDate tests the month before calling this,
  // and its && stops there when the month is bad.
  return m == 2 && isLeap(y) ? 29 : days[static_cast<size_t>(m - 1)];
}

// Rounds toward negative infinity: floorDiv(-1, 86400) is -1 and floorDiv(-86400, 86400) is -1.
int64_t floorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// A date as a calendar day (days since 1899-12-30) and whole seconds into that day. The
// host keeps times before 1899-12-30 as a negative day with a positive fraction (-1.25 is
// 1899-12-29 06:00), so the fraction is read as a magnitude.
struct DaySeconds {
  int64_t day;
  int64_t second;
};

// Example: -1.25 gives whole -1 and fraction 0.25, so day -1 at second 21600. Serials between -1
// and 0 get day 0, so they read like their positive counterparts.
DaySeconds split(Date d) {
  double serial = d.serial;
  // The serial must lie strictly inside (kFirstDay - 1, kLastDay + 1); NaN fails too and raises
  // overflow.
  if (!(serial > static_cast<double>(kFirstDay - 1) && serial < static_cast<double>(kLastDay + 1))) overflow();
  double whole = std::trunc(serial);
  double frac = std::fabs(serial - whole);
  int64_t day = static_cast<int64_t>(whole);
  // Rounding to the nearest second can reach 86400; that becomes second 0 of the next day.
  int64_t second = std::llround(frac * 86400.0);
  if (second >= 86400) {
    second -= 86400;
    day += 1;
  }
  return DaySeconds{day, second};
}

// second must be 0–86399. A negative day subtracts the fraction, so day -1 at 21600 gives -1.25,
// the inverse of split.
Date join(int64_t day, int64_t second) {
  if (day < kFirstDay || day > kLastDay) overflow();
  double frac = static_cast<double>(second) / 86400.0;
  return Date{day >= 0 ? static_cast<double>(day) + frac : static_cast<double>(day) - frac};
}

// Floor division keeps the second of the day non-negative: -64800 gives day -1 and second 21600,
// which is serial -1.25.
Date fromTotalSeconds(int64_t total) {
  return join(floorDiv(total, 86400), total - floorDiv(total, 86400) * 86400);
}

// Gives one linear timeline across the negative-serial form: -1.25 gives -86400 + 21600 = -64800.
int64_t totalSeconds(Date d) {
  DaySeconds ds = split(d);
  return ds.day * 86400 + ds.second;
}

// ---- date text ----------------------------------------------------------------------------

// A cursor over date text.
struct Scanner {
  // i only moves forward on a successful match; a failed number() rewinds to where it began.
  std::string_view s;
  size_t i = 0;

  bool done() const { return i >= s.size(); }
  bool peek(std::string_view t) const { return s.substr(i, t.size()) == t; }
  bool eat(std::string_view t) {
    if (!peek(t)) return false;
    i += t.size();
    return true;
  }
  bool eatSpaces() {
    size_t start = i;
    while (i < s.size() && isBlank(s[i])) ++i;
    return i > start;
  }
  // 1 to maxDigits ASCII digits.
  std::optional<int> number(size_t minDigits, size_t maxDigits) {
    // Reads at most maxDigits digits and fails on fewer than minDigits. It also fails when another
    // digit follows, so "12345" never matches a 4-digit year. maxDigits is at most 4, so v cannot
    // overflow.
    size_t start = i;
    int v = 0;
    while (i < s.size() && isDigit(s[i]) && i - start < maxDigits) v = v * 10 + (s[i++] - '0');
    if (i - start < minDigits || (i < s.size() && isDigit(s[i]))) {
      i = start;
      return std::nullopt;
    }
    return v;
  }
};

struct Ymd {
  int y, m, d;
};

// 2024-02-29 passes and 2023-02-29 does not.
bool validDate(const Ymd& v) {
  return v.y >= 100 && v.y <= 9999 && v.m >= 1 && v.m <= 12 && v.d >= 1 && v.d <= daysInMonth(v.y, v.m);
}

// "YYYY-MM-DD", "YYYY/MM/DD", "YYYY年MM月DD日", "MM/DD/YYYY", "MM-DD-YYYY"; when the first
// number of the last form cannot be a month the host read it as the day.
std::optional<Ymd> scanDatePart(Scanner& sc) {
  // A leading 4-digit number commits to the year-first forms; if they do not match, the
  // month-first form is not tried. Both separators must be the same character, so "2024-01/05"
  // fails. Text after the day is left for the caller.
  size_t start = sc.i;
  if (auto y = sc.number(4, 4)) {
    if (sc.eat("年")) {
      auto m = sc.number(1, 2);
      if (m && sc.eat("月")) {
        auto d = sc.number(1, 2);
        if (d && sc.eat("日")) return Ymd{*y, *m, *d};
      }
    } else if (sc.peek("-") || sc.peek("/")) {
      std::string_view sep = sc.s.substr(sc.i, 1);
      sc.eat(sep);
      auto m = sc.number(1, 2);
      if (m && sc.eat(sep)) {
        auto d = sc.number(1, 2);
        if (d) return Ymd{*y, *m, *d};
      }
    }
    sc.i = start;
    return std::nullopt;
  }
  if (auto m = sc.number(1, 2)) {
    if (sc.peek("-") || sc.peek("/")) {
      std::string_view sep = sc.s.substr(sc.i, 1);
      sc.eat(sep);
      auto d = sc.number(1, 2);
      if (d && sc.eat(sep)) {
        if (auto y = sc.number(4, 4)) {
          // Example: "13/05/2024" gives 13 May 2024. "13/13/2024" is returned unchanged, with
          // month 13, and validDate rejects it.
          if (*m > 12 && *d <= 12) return Ymd{*y, *d, *m};
          return Ymd{*y, *m, *d};
        }
      }
    }
  }
  sc.i = start;
  return std::nullopt;
}

// "HH:MM" or "HH:MM:SS", optionally followed by "AM" / "PM".
std::optional<int64_t> scanTimePart(Scanner& sc) {
  // Gives seconds since midnight: "1:05:09 PM" is 13*3600 + 5*60 + 9 = 47109.
  size_t start = sc.i;
  auto fail = [&]() -> std::optional<int64_t> {
    sc.i = start;
    return std::nullopt;
  };
  auto h = sc.number(1, 2);
  if (!h || !sc.eat(":")) return fail();
  auto mi = sc.number(1, 2);
  if (!mi) return fail();
  int s = 0;
  if (sc.eat(":")) {
    auto sec = sc.number(1, 2);
    if (!sec) return fail();
    s = *sec;
  }
  int hour = *h;
  size_t beforeSuffix = sc.i;
  // The suffix may be attached ("9:30pm") or follow blanks. Without a suffix the cursor goes back
  // to before the blanks.
  sc.eatSpaces();
  std::string_view rest = sc.s.substr(sc.i, 2);
  // With a suffix the hour must be 0–12. 12 AM becomes 0, 12 PM stays 12, 1 PM becomes 13, and
  // "13:00 PM" fails.
  if (equalsNoCase(rest, "AM") || equalsNoCase(rest, "PM")) {
    if (hour > 12) return fail();
    bool pm = equalsNoCase(rest, "PM");
    if (hour == 12) hour = 0;
    if (pm) hour += 12;
    sc.i += 2;
  } else {
    sc.i = beforeSuffix;
  }
  if (hour > 23 || *mi > 59 || s > 59) return fail();
  return static_cast<int64_t>(hour) * 3600 + *mi * 60 + s;
}

// ---- clock ----------------------------------------------------------------------------------

std::atomic<bool> clockFixed{false};
// setClockForTesting writes this before it raises clockFixed, so a reader that sees the flag set
// also sees the serial.
std::atomic<double> fixedSerial{0};

struct LocalNow {
  Ymd ymd;
  int64_t second;
  double fraction;
};

// The local calendar day and the second within it, plus the sub-second part taken from the
// nanoseconds.
LocalNow localNow() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  tm t{};
  localtime_r(&ts.tv_sec, &t);
  return LocalNow{Ymd{t.tm_year + 1900, t.tm_mon + 1, t.tm_mday},
                  static_cast<int64_t>(t.tm_hour) * 3600 + t.tm_min * 60 + t.tm_sec,
                  static_cast<double>(ts.tv_nsec) / 1e9};
}

// ---- number formats ---------------------------------------------------------------------------

// The decimal digits of |value| rounded half away from zero to `decimals` places, taken
// from its 15-significant-digit form (as the host formats), so 2.675 gives "2.68".
std::string roundedDigits(double value, int decimals, int& pointPos) {
  char buf[64];
  // %.14e always gives 15 significant digits, one before the point. For 2.675 this is
  // "2.67500000000000e+00": the stored binary value is re-rounded to 15 digits before the rounding
  // below.
  std::snprintf(buf, sizeof buf, "%.14e", std::fabs(value));
  std::string mant;
  const char* p = buf;
  for (; *p && *p != 'e'; ++p)
    if (isDigit(*p)) mant += *p;
  int exp = std::atoi(p + 1);
  // mant holds 15 digits d.dddd; the decimal point sits after (exp + 1) digits.
  pointPos = exp + 1;
  int keep = pointPos + decimals;  // digits kept
  // The value lies wholly below the last kept place, e.g. 0.0004 with 2 decimals (keep -1), so the
  // result is zeros only: "0.00".
  if (keep < 0) {
    pointPos = 1;
    return std::string(static_cast<size_t>(1 + decimals), '0');
  }
  std::string digits = mant;
  if (static_cast<int>(digits.size()) < keep) digits.append(static_cast<size_t>(keep) - digits.size(), '0');
  // The digit past the last kept one decides, half away from zero. For 2.675 keep is 3, digits[3]
  // is '5', and the result is "268".
  bool up = static_cast<int>(digits.size()) > keep && digits[static_cast<size_t>(keep)] >= '5';
  digits.resize(static_cast<size_t>(keep));
  if (up) {
    int i = keep - 1;
    for (; i >= 0; --i) {
      if (digits[static_cast<size_t>(i)] == '9') {
        digits[static_cast<size_t>(i)] = '0';
      } else {
        ++digits[static_cast<size_t>(i)];
        break;
      }
    }
    // All digits were 9s: 9.995 with 2 decimals becomes "000", then "1000" with the point after 2
    // digits, which is "10.00". With keep 0, as for 0.005, the loop does not run and "1" is
    // produced the same way.
    if (i < 0) {
      digits.insert(digits.begin(), '1');
      ++pointPos;
    }
  }
  // For 0.005 with 2 decimals, pointPos is -1 and digits "1" becomes "001", so "0.01".
  if (pointPos <= 0) {  // a value below 1: pad with leading zeros
    digits.insert(0, static_cast<size_t>(1 - pointPos), '0');
    pointPos = 1;
  }
  return digits;
}

}  // namespace

// ---- text ------------------------------------------------------------------------------------

std::string toText(const Variant& v) {
  // Boolean gives "True" or "False"; Null, Error, Array and Object raise a type mismatch.
  switch (v.type()) {
    case VarType::Empty: return "";
    case VarType::Boolean: return v.asBool() ? "True" : "False";
    case VarType::Integer: return std::to_string(v.asInteger());
    case VarType::Long: return std::to_string(v.asLong());
    case VarType::Currency: return currencyText(v.asCurrency());
    case VarType::Double: return doubleText(v.asDouble());
    case VarType::Date: {
      DaySeconds ds = split(v.asDate());
      std::string full = dateTimeText(v.asDate());
      // Day 0 shows only the time, so serial 0 gives "00:00:00". Otherwise midnight shows only the
      // date.
      if (ds.day == 0) return full.substr(11);
      if (ds.second == 0) return full.substr(0, 10);
      return full;
    }
    case VarType::String: return v.asString();
    default: typeMismatch();
  }
}

// Null and Error give "" instead of raising.
std::string toTextOrEmpty(const Variant& v) {
  if (v.isNull() || v.type() == VarType::Error) return "";
  return toText(v);
}

// Always "YYYY-MM-DD HH:MM:SS"; split rejects serials outside the host's calendar first.
std::string dateTimeText(Date d) {
  DateParts p = dateParts(d);
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", p.year, p.month, p.day, p.hour, p.minute,
                p.second);
  return buf;
}

// ---- numbers ---------------------------------------------------------------------------------

int16_t toInteger(const Variant& v) { return toWhole<int16_t>(v); }

// Int32 range, rounded half to even like toWhole.
int32_t toLong(const Variant& v) { return toWhole<int32_t>(v); }

Currency toCurrency(const Variant& v) {
  switch (v.type()) {
    case VarType::Empty: return Currency{0};
    // True is -1, stored in ten-thousandths.
    case VarType::Boolean: return Currency{v.asBool() ? -10000 : 0};
    case VarType::Integer: return Currency{int64_t{v.asInteger()} * 10000};
    case VarType::Long: return Currency{int64_t{v.asLong()} * 10000};
    case VarType::Currency: return v.asCurrency();
    case VarType::Double: return currencyFromDouble(v.asDouble());
    case VarType::Date: return currencyFromDouble(v.asDate().serial);
    case VarType::String: return currencyFromText(v.asString());
    default: typeMismatch();
  }
}

// Strings are parsed by scanNumber, so hex and exponent forms are accepted; other text raises a
// type mismatch.
double toDouble(const Variant& v) {
  switch (v.type()) {
    case VarType::Empty: return 0;
    case VarType::Boolean: return v.asBool() ? -1 : 0;
    case VarType::Integer: return v.asInteger();
    case VarType::Long: return v.asLong();
    case VarType::Currency: return static_cast<double>(v.asCurrency().scaled) / 10000.0;
    case VarType::Double: return v.asDouble();
    case VarType::Date: return v.asDate().serial;
    case VarType::String: return numberFromText(v.asString());
    default: typeMismatch();
  }
}

bool toBool(const Variant& v) {
  switch (v.type()) {
    case VarType::Empty: return false;
    case VarType::Boolean: return v.asBool();
    case VarType::String: {
      std::string_view s = trimBlanks(v.asString());
      if (equalsNoCase(s, "true")) return true;
      if (equalsNoCase(s, "false")) return false;
      // Any other string must be numeric text: "0" and "&H0" give false, "abc" raises a type
      // mismatch.
      return numberFromText(v.asString()) != 0;
    }
    default: return toDouble(v) != 0;
  }
}

Date toDate(const Variant& v) {
  switch (v.type()) {
    case VarType::Date: return v.asDate();
    case VarType::String: {
      // Strings are only read as date or time text, so "45000" is a type mismatch, not serial
      // 45000.
      auto d = parseDate(v.asString());
      if (!d) typeMismatch();
      return *d;
    }
    case VarType::Null: case VarType::Array: case VarType::Object: case VarType::Error: typeMismatch();
    default: {
      // Numbers become serials unchanged; True gives -1, which is 1899-12-29.
      Date d{toDouble(v)};
      split(d);  // a serial outside the host's calendar is an overflow
      return d;
    }
  }
}

bool isNumericText(std::string_view text) { return scanNumber(text).has_value(); }

// Empty counts as numeric, Date does not, and text follows scanNumber.
bool isNumeric(const Variant& v) {
  switch (v.type()) {
    case VarType::Empty: case VarType::Boolean: case VarType::Integer: case VarType::Long:
    case VarType::Currency: case VarType::Double:
      return true;
    case VarType::String: return isNumericText(v.asString());
    default: return false;
  }
}

// ---- dates -----------------------------------------------------------------------------------

bool isDate(const Variant& v) {
  // Only Date values and strings that parseDate accepts count as dates; a number is not a date.
  if (v.type() == VarType::Date) return true;
  return v.isString() && parseDate(v.asString()).has_value();
}

// A date alone means midnight and a time alone falls on day 0 (1899-12-30). A date and a time need
// at least one blank between them, so "2024-01-05T10:00" is rejected.
std::optional<Date> parseDate(std::string_view text) {
  Scanner sc{trimBlanks(text)};
  if (sc.done()) return std::nullopt;
  std::optional<Ymd> ymd = scanDatePart(sc);
  std::optional<int64_t> seconds;
  if (ymd) {
    if (!validDate(*ymd)) return std::nullopt;
    if (!sc.done()) {
      if (!sc.eatSpaces()) return std::nullopt;
      seconds = scanTimePart(sc);
      if (!seconds) return std::nullopt;
    }
  } else {
    seconds = scanTimePart(sc);
    if (!seconds) return std::nullopt;
  }
  if (!sc.done()) return std::nullopt;
  // Years 100–9999 from validDate always stay inside join's range.
  int64_t day = ymd ? daysFromCivil(ymd->y, ymd->m, ymd->d) - kEpoch : 0;
  return join(day, seconds.value_or(0));
}

Date makeDate(int year, int month, int day, int hour, int minute, int second) {
  // Months and days beyond their range carry over, as the host's DateSerial does.
  int64_t m0 = static_cast<int64_t>(month) - 1;
  // Months carry into years with floor division: month 13 of 2023 becomes January 2024, and month
  // 0 becomes December of the year before.
  int64_t y = year + floorDiv(m0, 12);
  int64_t m = m0 - floorDiv(m0, 12) * 12 + 1;
  if (y < 0 || y > 10000) overflow();
  // Days, hours, minutes and seconds carry through plain addition, so day 0 is the last day of the
  // previous month and negative values count back. join range-checks the result.
  int64_t days = daysFromCivil(y, m, 1) - kEpoch + day - 1;
  int64_t secs = static_cast<int64_t>(hour) * 3600 + static_cast<int64_t>(minute) * 60 + second;
  return fromTotalSeconds(days * 86400 + secs);
}

DateParts dateParts(Date d) {
  DaySeconds ds = split(d);
  Civil c = civilFromDays(ds.day + kEpoch);
  // Serial 0 gives 7, so 1 is Sunday. The second "% 7" keeps negative days in range: day -1 gives
  // 6.
  int weekday = static_cast<int>(((ds.day + 6) % 7 + 7) % 7) + 1;  // serial 0 was a Saturday
  return DateParts{static_cast<int>(c.year), c.month, c.day, static_cast<int>(ds.second / 3600),
                   static_cast<int>(ds.second / 60 % 60), static_cast<int>(ds.second % 60), weekday};
}

// Drops the time but keeps the day, so -1.25 gives -1.0.
Date dateOnly(Date d) { return join(split(d).day, 0); }

Date now() {
  // The fixed serial is returned as stored, without a range check. The live clock drops fractions
  // of a second.
  if (clockFixed.load()) return Date{fixedSerial.load()};
  LocalNow n = localNow();
  return join(daysFromCivil(n.ymd.y, n.ymd.m, n.ymd.d) - kEpoch, n.second);
}

// Positive when b is later. It is linear across negative serials because totalSeconds is.
int64_t diffSeconds(Date a, Date b) { return totalSeconds(b) - totalSeconds(a); }

// Counts calendar days and ignores the times: 23:59 on one day to 00:01 on the next is 1.
int64_t diffDays(Date a, Date b) { return split(b).day - split(a).day; }

// 2^40 seconds is far longer than the calendar spans; join range-checks the sum.
Date addSeconds(Date d, int64_t seconds) {
  // Far beyond the calendar either way; keeps the sum from overflowing.
  if (seconds > int64_t{1} << 40 || seconds < -(int64_t{1} << 40)) overflow();
  return fromTotalSeconds(totalSeconds(d) + seconds);
}

Date addDays(Date d, int64_t days) {
  // Keeps days * 86400 from overflowing. addSeconds then rejects anything past 2^40 seconds.
  if (days > int64_t{1} << 30 || days < -(int64_t{1} << 30)) overflow();
  return addSeconds(d, days * 86400);
}

double timer() {
  if (clockFixed.load()) {
    double serial = fixedSerial.load();
    return std::fabs(serial - std::trunc(serial)) * 86400.0;
  }
  LocalNow n = localNow();
  return static_cast<double>(n.second) + n.fraction;
}

// Passing nullopt only clears the flag and leaves the old serial stored.
void setClockForTesting(std::optional<Date> fixed) {
  if (fixed) fixedSerial.store(fixed->serial);
  clockFixed.store(fixed.has_value());
}

// ---- number formats ----------------------------------------------------------------------

std::string formatNumber(double value, std::string_view format) {
  // The grammar the pages use: an optional "#,##" (thousands separators), "0", and an
  // optional "." followed by the zeros of the decimals.
  std::string_view f = format;
  // Accepted formats are "0", "0.00…", "#,##0" and "#,##0.00…". Anything else, "0." included,
  // raises an invalid procedure call.
  bool grouping = false;
  if (f.substr(0, 4) == "#,##") {
    grouping = true;
    f.remove_prefix(4);
  }
  if (f.empty() || f.front() != '0') raise(err::InvalidProcedureCall);
  f.remove_prefix(1);
  int decimals = 0;
  if (!f.empty()) {
    if (f.front() != '.' || f.size() < 2 || f.find_first_not_of('0', 1) != std::string_view::npos)
      raise(err::InvalidProcedureCall);
    decimals = static_cast<int>(f.size()) - 1;
  }
  // NaN and infinities are written as doubleText writes them, whatever the format.
  if (!std::isfinite(value)) return doubleText(value);
  int pointPos = 0;
  std::string digits = roundedDigits(value, decimals, pointPos);
  std::string intPart = digits.substr(0, static_cast<size_t>(pointPos));
  std::string fracPart = digits.substr(static_cast<size_t>(pointPos));
  if (grouping) {
    std::string grouped;
    for (size_t i = 0; i < intPart.size(); ++i) {
      // A comma goes before every digit that has a multiple of three digits after it: "1234567"
      // gives "1,234,567".
      if (i > 0 && (intPart.size() - i) % 3 == 0) grouped += ',';
      grouped += intPart[i];
    }
    intPart = grouped;
  }
  std::string out = intPart;
  if (decimals > 0) out += "." + fracPart;
  // The sign is only shown when a digit is nonzero, so -0.001 with "0.00" gives "0.00", while
  // -1234.5 with "#,##0.00" gives "-1,234.50".
  bool allZero = digits.find_first_not_of('0') == std::string::npos;
  if (value < 0 && !allZero) out.insert(out.begin(), '-');
  return out;
}

}  // namespace tv
