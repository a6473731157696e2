// Dates as English-language and machine-written pages print them, read in the server's own
// time zone (pinned here to eight hours east of UTC, no summer time).
#include "toolkit/date_text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "platform/automation/convert.h"

namespace tv::toolkit {
namespace {

// Sets the process's time zone for one test and puts the old one back afterwards.
class LocalZone {
 public:
  // Saves TZ only when it is set, so the destructor can tell an unset zone from a set one; tzset
  // makes the C time functions read the new value.
  explicit LocalZone(const char* tz) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    setenv("TZ", tz, 1);
    tzset();
  }
  // An unset TZ is removed again rather than set to empty, and tzset reloads the zone in either
  // case.
  ~LocalZone() {
    if (old_) {
      setenv("TZ", old_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  std::optional<std::string> old_;
};

// XST-8 in POSIX notation is eight hours east of UTC. 08:30Z gives 16:30. 20:30-05:00 is 01:30 UTC
// on the 8th, so 09:30 on the 8th. 08:30:00.250+0530 is 03:00 UTC, so 11:00 local with no fraction
// kept. Times with no zone stay as written, and 12:05 a.m. becomes 00:05.
TEST(DateText, ReadsTheFormsOfRealSites) {
  LocalZone zone("XST-8");
  struct Row {
    const char* name;
    std::string text;
    Date expected;
    bool hasTime;
  } rows[] = {
      {"MonthNameFirst", "October 07, 2026", makeDate(2026, 10, 7), false},
      {"ShortMonthWithPoint", "Oct. 7, 2026", makeDate(2026, 10, 7), false},
      {"DayFirst", "7 Oct 2026", makeDate(2026, 10, 7), false},
      {"DayFirstOrdinal", "7th of October 2026", makeDate(2026, 10, 7), false},
      {"LogStyle", "07-Oct-2026", makeDate(2026, 10, 7), false},
      {"LowerCaseAndBlanks", "  september 30, 2026 ", makeDate(2026, 9, 30), false},
      {"WeekdayAndTime", "Wednesday, October 7, 2026 8:30 PM", makeDate(2026, 10, 7, 20, 30, 0), true},
      {"AtTime", "Oct 7, 2026 at 12:05 a.m.", makeDate(2026, 10, 7, 0, 5, 0), true},
      {"MailHeaderStyleGmt", "Wed, 07 Oct 2026 08:30:00 GMT", makeDate(2026, 10, 7, 16, 30, 0), true},
      {"IsoUtc", "2026-10-07T08:30:00Z", makeDate(2026, 10, 7, 16, 30, 0), true},
      {"IsoSameZone", "2026-10-07T08:30:00+08:00", makeDate(2026, 10, 7, 8, 30, 0), true},
      {"IsoWestCrossesDay", "2026-10-07T20:30:00-05:00", makeDate(2026, 10, 8, 9, 30, 0), true},
      {"IsoCompactZoneAndFraction", "2026-10-07T08:30:00.250+0530", makeDate(2026, 10, 7, 11, 0, 0), true},
      {"IsoWithoutSeconds", "2026-10-07T08:30Z", makeDate(2026, 10, 7, 16, 30, 0), true},
      {"IsoWithoutZoneIsLocal", "2026-10-07T08:30:00", makeDate(2026, 10, 7, 8, 30, 0), true},
      {"BlankAndZone", "2026-10-07 08:30:00 +00:00", makeDate(2026, 10, 7, 16, 30, 0), true},
      {"LeapDay", "Feb 29, 2028", makeDate(2028, 2, 29), false},
  };
  // hasTime is checked too, so a date-only form must not claim a time.
  for (const auto& r : rows) {
    const auto read = ReadDateText(r.text);
    ASSERT_TRUE(read.has_value()) << r.name;
    EXPECT_EQ(read->date, r.expected) << r.name;
    EXPECT_EQ(read->hasTime, r.hasTime) << r.name;
  }
}

// Every row here expects no result, so no zone is pinned. +23:00 lies past the zone limit, 13:00
// PM is refused rather than read as 13:00, and the blank-separated form with no zone is refused,
// though the T form and the zoned blank form are read.
TEST(DateText, RefusesWhatIsNoDate) {
  struct Row {
    const char* name;
    std::string text;
  } rows[] = {
      {"Empty", ""},
      {"Words", "last Tuesday"},
      {"NoSuchDay", "February 30, 2026"},
      {"NoSuchMonth", "7 Octember 2026"},
      {"HourTooLarge", "2026-10-07T25:00:00Z"},
      {"ZoneTooFar", "2026-10-07T08:00:00+23:00"},
      {"TwelveHourClockPastTwelve", "Oct 7, 2026 13:00 PM"},
      {"TrailingWords", "Oct 7, 2026 by the editor"},
      {"HostFormLeftToTheHost", "2026-10-07 08:30:00"},
  };
  for (const auto& r : rows) EXPECT_FALSE(ReadDateText(r.text).has_value()) << r.name;
}

}  // namespace
}  // namespace tv::toolkit
