// Dates in the forms of English-language sites and of machine-written pages (ISO 8601).
#include "toolkit/date_text.h"

#include <cctype>
#include <ctime>
#include <regex>
#include <string>

#include "platform/automation/convert.h"

namespace tv::toolkit {

namespace {

constexpr auto kFlags = std::regex::ECMAScript | std::regex::icase | std::regex::optimize;

const std::string kWeekday =
    "(?:(?:monday|tuesday|wednesday|thursday|friday|saturday|sunday|mon|tues?|wed|thu(?:rs?)?|fri|sat|sun)"
    "\\.?,?\\s+)?";
const std::string kMonth =
    "(jan(?:uary)?|feb(?:ruary)?|mar(?:ch)?|apr(?:il)?|may|june?|july?|aug(?:ust)?|sep(?:t(?:ember)?)?"
    "|oct(?:ober)?|nov(?:ember)?|dec(?:ember)?)\\.?";
const std::string kDay = "(\\d{1,2})(?:st|nd|rd|th)?";
const std::string kZone = "(z|utc|gmt|(?:utc|gmt)?[+-]\\d{1,2}(?::?\\d{2})?)";
// Groups: hour, minute, second, a/p, zone.
const std::string kTime = "(?:,?\\s+(?:at\\s+)?(\\d{1,2}):(\\d{2})(?::(\\d{2}))?(?:\\s*([ap])\\.?m\\.?)?(?:\\s*" +
                          kZone + ")?)?";

// Month, day, year, then the time's groups.
const std::regex& monthFirst() {
  static const std::regex r("^" + kWeekday + kMonth + "\\s*" + kDay + ",?\\s+(\\d{4})" + kTime + "$", kFlags);
  return r;
}
// Day, month, year, then the time's groups.
const std::regex& dayFirst() {
  static const std::regex r("^" + kWeekday + kDay + "(?:\\s+of)?(?:\\s+|-)" + kMonth + ",?(?:\\s+|-)(\\d{4})" + kTime +
                                "$",
                            kFlags);
  return r;
}
// Year, month, day, hour, minute, second, zone.
const std::regex& iso() {
  static const std::regex r(
      "^(\\d{4})-(\\d{1,2})-(\\d{1,2})(t|\\s+)(\\d{1,2}):(\\d{2})(?::(\\d{2})(?:[.,]\\d+)?)?\\s*" + kZone + "?$", kFlags);
  return r;
}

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
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

// Minutes east of UTC for a zone text, or nothing when it names none.
std::optional<int> zoneMinutes(std::string zone) {
  for (auto& c : zone) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (zone == "z" || zone == "utc" || zone == "gmt") return 0;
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
  if (hours > 14 || minutes > 59) return std::nullopt;
  return sign * (hours * 60 + minutes);
}

struct Fields {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  bool hasTime = false;
  std::string zone;
};

std::optional<DateText> build(const Fields& f) {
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
  const std::time_t instant = timegm(&utc) - static_cast<std::time_t>(*offset) * 60;
  std::tm local{};
  if (!localtime_r(&instant, &local)) return {};
  return DateText{makeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                           local.tm_sec),
                  true};
}

// The time groups from first on: hour, minute, second, a/p, zone.
bool readTime(const std::smatch& m, size_t first, Fields& f) {
  if (!m[first].matched) return true;
  f.hasTime = true;
  f.hour = std::stoi(m[first].str());
  f.minute = std::stoi(m[first + 1].str());
  if (m[first + 2].matched) f.second = std::stoi(m[first + 2].str());
  if (m[first + 3].matched) {
    if (f.hour < 1 || f.hour > 12) return false;
    const bool pm = std::tolower(static_cast<unsigned char>(m[first + 3].str()[0])) == 'p';
    f.hour = f.hour % 12 + (pm ? 12 : 0);
  }
  if (m[first + 4].matched) f.zone = m[first + 4].str();
  return true;
}

}  // namespace

std::optional<DateText> ReadDateText(std::string_view text) {
  std::string s(text);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
  s.erase(0, s.find_first_not_of(" \t"));
  if (s.empty() || s.size() > 100) return {};
  try {
    std::smatch m;
    Fields f;
    if (std::regex_match(s, m, monthFirst())) {
      f.month = monthNumber(m[1].str());
      f.day = std::stoi(m[2].str());
      f.year = std::stoi(m[3].str());
      if (!readTime(m, 4, f)) return {};
      return build(f);
    }
    if (std::regex_match(s, m, dayFirst())) {
      f.day = std::stoi(m[1].str());
      f.month = monthNumber(m[2].str());
      f.year = std::stoi(m[3].str());
      if (!readTime(m, 4, f)) return {};
      return build(f);
    }
    if (std::regex_match(s, m, iso())) {
      // A blank between day and time is the host's own form when no zone follows.
      const bool withT = std::tolower(static_cast<unsigned char>(m[4].str()[0])) == 't';
      if (!withT && !m[8].matched) return {};
      f.year = std::stoi(m[1].str());
      f.month = std::stoi(m[2].str());
      f.day = std::stoi(m[3].str());
      f.hour = std::stoi(m[5].str());
      f.minute = std::stoi(m[6].str());
      if (m[7].matched) f.second = std::stoi(m[7].str());
      if (m[8].matched) f.zone = m[8].str();
      f.hasTime = true;
      return build(f);
    }
  } catch (const std::exception&) {
    return {};
  }
  return {};
}

}  // namespace tv::toolkit
