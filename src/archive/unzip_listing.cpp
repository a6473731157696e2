// Listing lines of CGUnzipFiles, counted in characters so Chinese names keep the columns.
#include "archive/unzip_listing.h"

#include <cstdio>

#include "platform/text/strings.h"

namespace tv::archive {

namespace {

// text padded with spaces to width characters.
std::string padTo(std::string text, long width) {
  long n = text::Len(text);
  if (n < width) text.append(static_cast<size_t>(width - n), ' ');
  return text;
}

}  // namespace

std::string unzipListHeading() {
  std::string line = padTo("Filename:", 52) + "Size";
  line = padTo(line, 61) + "Date";
  line = padTo(line, 70) + "Time";
  return padTo(line, 80);
}

std::string unzipListLine(const std::string& name, uint64_t size, std::time_t modified) {
  std::tm tm{};
  localtime_r(&modified, &tm);
  char rest[40];
  std::snprintf(rest, sizeof rest, "%7llu  %02d/%02d/%02d  %02d:%02d", static_cast<unsigned long long>(size),
                tm.tm_mon + 1, tm.tm_mday, tm.tm_year % 100, tm.tm_hour, tm.tm_min);
  return padTo(padTo(text::Left(name, 50), 50) + rest, 80);
}

}  // namespace tv::archive
