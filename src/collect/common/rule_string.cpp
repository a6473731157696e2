// Rule-string splitting and the "set" test shared by the three collection kinds.
#include "collect/common/rule_string.h"

#include "platform/text/strings.h"

namespace tv::collect {

RuleList::RuleList(std::string_view text, std::string_view delim) : parts_(text::Split(text, delim)) {}

const std::string& RuleList::at(size_t i) const {
  static const std::string empty;
  return i < parts_.size() ? parts_[i] : empty;
}

bool RuleList::isSet(size_t i) const { return markerSet(at(i)); }

bool markerSet(std::string_view value) { return !value.empty() && value != "0"; }

std::string zeroRule(int count, std::string_view delim) {
  std::string out;
  for (int i = 0; i < count; ++i) {
    if (i) out += delim;
    out += "0";
  }
  return out;
}

}  // namespace tv::collect
