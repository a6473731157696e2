// The 80-column lines of an unzip listing: a heading, then one line per entry with its name,
// size, date and time at fixed columns.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

namespace tv::archive {

// "Filename:" at column 1, "Size" at 53, "Date" at 62, "Time" at 71; 80 characters.
std::string unzipListHeading();
// The first 50 characters of the name at column 1, the size right-aligned in 7 columns at 51,
// "MM/DD/YY" at 60 and "HH:MM" at 70 (local time); 80 characters.
std::string unzipListLine(const std::string& name, uint64_t size, std::time_t modified);

}  // namespace tv::archive
