// Dates in the forms of English-language sites and of machine-written pages (ISO 8601).
#include "toolkit/date_text.h"

#include <algorithm>
#include <cctype>
#include <ctime>
#include <string>
#include <vector>

#include "platform/automation/convert.h"
#include "platform/text/regexp.h"

namespace tv::toolkit {

namespace {

// Optional weekday, full or short, with an optional dot and comma and then blanks. It is
// non-capturing, so the groups of every pattern built from it start at the month or the day.
const std::string kWeekday =
    "(?:(?:monday|tuesday|wednesday|thursday|friday|saturday|sunday|mon|tues?|wed|thu(?:rs?)?|fri|sat|sun)"
    "\\.?,?\\s+)?";
// One capturing group holding a month name or one of its short forms; monthNumber reads only its
// first three letters, so "Sept." gives 9.
const std::string kMonth =
    "(jan(?:uary)?|feb(?:ruary)?|mar(?:ch)?|apr(?:il)?|may|june?|july?|aug(?:ust)?|sep(?:t(?:ember)?)?"
    "|oct(?:ober)?|nov(?:ember)?|dec(?:ember)?)\\.?";
// Only the digits are captured; the ordinal suffix stays outside the group so std::stoi sees
// digits alone.
const std::string kDay = "(\\d{1,2})(?:st|nd|rd|th)?";
// A prefix with an offset, such as "gmt+8", is captured whole; zoneMinutes strips the prefix.
const std::string kZone = "(z|utc|gmt|(?:utc|gmt)?[+-]\\d{1,2}(?::?\\d{2})?)";
// Groups: hour, minute, second, a/p, zone.
const std::string kTime = "(?:,?\\s+(?:at\\s+)?(\\d{1,2}):(\\d{2})(?::(\\d{2}))?(?:\\s*([ap])\\.?m\\.?)?(?:\\s*" +
                          kZone + ")?)?";

// Month, day, year, then the time's groups.
const std::string& monthFirst() {
  // Anchored at both ends so the whole text must match; built once. Groups, 0-based: month, day,
  // year, then the five time groups, eight in all.
  static const std::string p = "^" + kWeekday + kMonth + "\\s*" + kDay + ",?\\s+(\\d{4})" + kTime + "$";
  return p;
}
// Day, month, year, then the time's groups.
const std::string& dayFirst() {
  // Also takes "7th of October 2026" and "07-Oct-2026"; groups are day, month, year, then the
  // time, eight in all.
  static const std::string p =
      "^" + kWeekday + kDay + "(?:\\s+of)?(?:\\s+|-)" + kMonth + ",?(?:\\s+|-)(\\d{4})" + kTime + "$";
  return p;
}
// Year, month, day, separator, hour, minute, second, zone.
const std::string& iso() {
  // Fractions of a second are matched but not captured, so they are dropped. The time itself is
  // required here.
  static const std::string p =
      "^(\\d{4})-(\\d{1,2})-(\\d{1,2})(t|\\s+)(\\d{1,2}):(\\d{2})(?::(\\d{2})(?:[.,]\\d+)?)?\\s*" + kZone + "?$";
  return p;
}

// The groups of pattern's match of the whole text, letter case ignored ("" for a group that
// took no part), or nothing when it does not match. Every group that takes part is non-empty.
std::optional<std::vector<std::string>> groups(const std::string& pattern, const std::string& text) {
  const auto matches = text::RegExp(pattern, true, false).Execute(text);
  if (matches.empty()) return std::nullopt;
  std::vector<std::string> g = matches[0].SubMatches;
  // Padding to eight lets readTime reach g[first + 4] with first 3, and ReadDateText reach g[7],
  // even if fewer entries come back.
  g.resize(std::max<size_t>(g.size(), 8));
  return g;
}

// 1 to 12, or 0 for an unknown name, which build rejects.
int monthNumber(std::string name) {
  static constexpr const char* kNames[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                           "jul", "aug", "sep", "oct", "nov", "dec"};
  for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (int i = 0; i < 12; ++i)
    if (name.compare(0, 3, kNames[i]) == 0) return i + 1;
  return 0;
}

int daysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Gregorian rule: 2024 and 2000 are leap years, 1900 is not. month must already be 1 to 12.
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

// Minutes east of UTC for a zone text, or nothing when it names none.
std::optional<int> zoneMinutes(std::string zone) {
  for (auto& c : zone) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (zone == "z" || zone == "utc" || zone == "gmt") return 0;
  // "gmt+8" becomes "+8": sign +1, digits "8", so 480. "-05:30" gives digits "0530", so -330.
  // Three digits, as in "+530", give nothing.
  if (zone.starts_with("utc") || zone.starts_with("gmt")) zone.erase(0, 3);
  const int sign = zone[0] == '-' ? -1 : 1;
  std::string digits;
  for (char c : zone.substr(1))
    if (c != ':') digits += c;
  int hours = 0, minutes = 0;
  if (digits.size() <= 2) {
    hours = std::stoi(digits);
  } else if (digits.size() == 4) {
    hours = std::stoi(digits.substr(0, 2));
    minutes = std::stoi(digits.substr(2));
  } else {
    return std::nullopt;
  }
  // Offsets of up to 14 hours are accepted.
  if (hours > 14 || minutes > 59) return std::nullopt;
  return sign * (hours * 60 + minutes);
}

struct Fields {
  // Time fields default to 0, so a date alone means midnight.
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  bool hasTime = false;
  std::string zone;
};

std::optional<DateText> build(const Fields& f) {
  // The month is checked before daysInMonth indexes its table; "Feb 29, 2025" fails here.
  if (f.year < 100 || f.month < 1 || f.month > 12 || f.day < 1 || f.day > daysInMonth(f.year, f.month)) return {};
  if (f.hour > 23 || f.minute > 59 || f.second > 59) return {};
  if (f.zone.empty()) return DateText{makeDate(f.year, f.month, f.day, f.hour, f.minute, f.second), f.hasTime};
  const auto offset = zoneMinutes(f.zone);
  if (!offset) return {};
  std::tm utc{};
  utc.tm_year = f.year - 1900;
  utc.tm_mon = f.month - 1;
  utc.tm_mday = f.day;
  utc.tm_hour = f.hour;
  utc.tm_min = f.minute;
  utc.tm_sec = f.second;
  // timegm reads the fields as UTC, and subtracting the offset gives the instant: "08:30 +08:00"
  // is 00:30 UTC, which is then shown in local time.
  const std::time_t instant = timegm(&utc) - static_cast<std::time_t>(*offset) * 60;
  std::tm local{};
  if (!localtime_r(&instant, &local)) return {};
  // A zone only comes with a time, so hasTime is true here.
  return DateText{makeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                           local.tm_sec),
                  true};
}

// The time groups from first on (0-based): hour, minute, second, a/p, zone.
bool readTime(const std::vector<std::string>& g, size_t first, Fields& f) {
  // With no hour there is no time at all, and no zone either, because the zone group sits inside
  // the time group.
  if (g[first].empty()) return true;
  f.hasTime = true;
  f.hour = std::stoi(g[first]);
  f.minute = std::stoi(g[first + 1]);
  if (!g[first + 2].empty()) f.second = std::stoi(g[first + 2]);
  if (!g[first + 3].empty()) {
    // 12-hour clock: 12 am becomes 0, 12 pm stays 12, and 8 pm becomes 20. An hour of 0 or 13 with
    // am/pm is refused.
    if (f.hour < 1 || f.hour > 12) return false;
    const bool pm = std::tolower(static_cast<unsigned char>(g[first + 3][0])) == 'p';
    f.hour = f.hour % 12 + (pm ? 12 : 0);
  }
  f.zone = g[first + 4];
  return true;
}

}  // namespace

// The patterns are tried in a fixed order, and the first match wins. Any exception while reading
// gives nothing.
std::optional<DateText> ReadDateText(std::string_view text) {
  std::string s(text);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
  s.erase(0, s.find_first_not_of(" \t"));
  // Texts longer than 100 bytes are refused before any pattern runs.
  if (s.empty() || s.size() > 100) return {};
  try {
    Fields f;
    if (auto g = groups(monthFirst(), s)) {
      f.month = monthNumber((*g)[0]);
      f.day = std::stoi((*g)[1]);
      f.year = std::stoi((*g)[2]);
      if (!readTime(*g, 3, f)) return {};
      return build(f);
    }
    if (auto g = groups(dayFirst(), s)) {
      f.day = std::stoi((*g)[0]);
      f.month = monthNumber((*g)[1]);
      f.year = std::stoi((*g)[2]);
      if (!readTime(*g, 3, f)) return {};
      return build(f);
    }
    if (auto g = groups(iso(), s)) {
      // A blank between day and time is the host's own form when no zone follows.
      const bool withT = std::tolower(static_cast<unsigned char>((*g)[3][0])) == 't';
      if (!withT && (*g)[7].empty()) return {};
      f.year = std::stoi((*g)[0]);
      f.month = std::stoi((*g)[1]);
      f.day = std::stoi((*g)[2]);
      f.hour = std::stoi((*g)[4]);
      f.minute = std::stoi((*g)[5]);
      if (!(*g)[6].empty()) f.second = std::stoi((*g)[6]);
      f.zone = (*g)[7];
      // The ISO form always carries a time.
      f.hasTime = true;
      return build(f);
    }
  } catch (const std::exception&) {
    return {};
  }
  // Reached when none of the three forms matches.
  return {};
}

}  // namespace tv::toolkit
