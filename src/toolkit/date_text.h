// Reading the dates real sites print besides the numeric forms the host reads: English month
// names and ISO 8601 with a time zone.
#pragma once

#include <optional>
#include <string_view>

#include "platform/automation/variant.h"

namespace tv::toolkit {

// A date read from a page; hasTime is false when the text named the day only.
struct DateText {
  Date date;
  bool hasTime = false;
};

// text (blanks around it ignored) as a date in the server's local time, or nothing:
// - "October 07, 2026", "Oct. 7, 2026", "7 Oct 2026", "7th October 2026", each optionally
//   after a weekday ("Wed, ") and before a time ("8:30", "08:30:00 PM", "at 8:30 am") with an
//   optional zone ("Z", "UTC", "GMT", "+08:00", "-0500");
// - "2026-10-07T08:30:00" with optional fractions of a second and zone ("Z", "+08:00",
//   "+0800", "+08"), and the same with a blank instead of the "T" when a zone is given.
// A time with a zone is converted to the server's local time; one without is taken as local.
std::optional<DateText> ReadDateText(std::string_view text);

}  // namespace tv::toolkit
