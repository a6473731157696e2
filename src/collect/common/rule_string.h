// Rule strings: several settings packed into one text column, joined by "$$$" (marker and
// replacement lists) or "|" (filter flags, extension lists), read by position.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tv::collect {

inline constexpr std::string_view kRuleSeparator = "$$$";
inline constexpr std::string_view kFlagSeparator = "|";

// The positions of one rule string; positions beyond the stored ones read as "".
class RuleList {
 public:
  RuleList() = default;
  // Splits text at delim (an empty text gives no positions).
  RuleList(std::string_view text, std::string_view delim = kRuleSeparator);
  // Position i, "" when the string is shorter.
  const std::string& at(size_t i) const;
  const std::string& operator[](size_t i) const { return at(i); }
  // True when position i is neither empty nor "0" (a marker that is set).
  bool isSet(size_t i) const;
  // Number of stored positions.
  size_t size() const { return parts_.size(); }

 private:
  std::vector<std::string> parts_;
};

// True when a marker value is neither empty nor "0".
bool markerSet(std::string_view value);
// count copies of "0" joined by delim: the value a new item holds.
std::string zeroRule(int count, std::string_view delim = kRuleSeparator);

}  // namespace tv::collect
