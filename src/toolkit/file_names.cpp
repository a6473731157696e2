// VBProcess: dated folder names, time-based random file names and file extensions.
#include <random>

#include "platform/automation/convert.h"
#include "platform/automation/error.h"
#include "toolkit/vbprocess.h"

namespace tv::toolkit {

namespace {

std::string two(int n) { return (n < 10 ? "0" : "") + std::to_string(n); }

// A uniform random whole number from low to high, both included.
int randomBetween(int low, int high) {
  thread_local std::mt19937 engine{std::random_device{}()};
  return std::uniform_int_distribution<int>(low, high)(engine);
}

}  // namespace

std::string VBProcess::BuildDatePath(int16_t dirForm) {
  DateParts d = dateParts(now());
  std::string year = std::to_string(d.year), month = std::to_string(d.month), day = std::to_string(d.day);
  switch (dirForm) {
    case 1: case 9: return year + "-" + month + "/";
    case 2: return year + "_" + month + "/";
    case 3: case 8: return year + two(d.month) + "/";
    case 4: return year + "/";
    case 5: return year + "/" + month + "/";
    case 6: return year + "/" + month + "/" + day + "/";
    case 7: return year + two(d.month) + two(d.day) + "/";
    default: return "";
  }
}

std::string VBProcess::GetRndFileName(const std::string& sExt) {
  DateParts d = dateParts(now());
  return std::to_string(d.year) + std::to_string(d.month) + std::to_string(d.day) + std::to_string(d.hour) +
         std::to_string(d.minute) + std::to_string(d.second) + std::to_string(randomBetween(100, 999)) + "." + sExt;
}

std::string VBProcess::HtmlRndFileName() {
  DateParts d = dateParts(now());
  return std::to_string(d.year) + two(d.month) + two(d.day) + two(d.hour) + two(d.minute) + two(d.second) +
         std::to_string(randomBetween(10, 99));
}

std::string VBProcess::GetFileExtName(const std::string& sName) {
  // Splitting an empty name gives no piece to return; callers have always seen that as an error.
  if (sName.empty()) raise(err::SubscriptOutOfRange);
  size_t dot = sName.rfind('.');
  return dot == std::string::npos ? sName : sName.substr(dot + 1);
}

}  // namespace tv::toolkit
