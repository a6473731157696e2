// The caseless one-pass name search: folded texts; long names found by a hashed look-up of
// their first bytes and a binary search among the names sharing them, short ones by an
// Aho–Corasick automaton.
#include "maint/name_matcher.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <numeric>

#include "platform/text/casefold.h"
#include "platform/text/strings.h"
#include "platform/text/utf8_scan.h"

namespace tv::maint {

namespace {

// Keys of invalid bytes lie beyond U+10FFFF, where no character's key can be.
constexpr char32_t kInvalidByteKeys = 0x110000;

void appendKey(std::string& out, char32_t key) {
  if (key <= 0x10FFFF) {
    text::appendUtf8(out, key);
    return;
  }
  // The four-byte form continued past U+10FFFF: still a lead byte and three continuation
  // bytes, so a key never matches from the middle of another.
  out += static_cast<char>(0xF0 | (key >> 18));
  out += static_cast<char>(0x80 | ((key >> 12) & 0x3F));
  out += static_cast<char>(0x80 | ((key >> 6) & 0x3F));
  out += static_cast<char>(0x80 | (key & 0x3F));
}

const std::array<char, 128>& asciiKeys() {
  static const std::array<char, 128> keys = [] {
    std::array<char, 128> k{};
    for (int c = 0; c < 128; ++c) k[c] = static_cast<char>(text::detail::foldChar(static_cast<char32_t>(c)));
    return k;
  }();
  return keys;
}

void appendFolded(std::string& out, std::string_view text) {
  const auto& ascii = asciiKeys();
  for (size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      // A run of ASCII, written in one piece.
      size_t end = i + 1;
      while (end < text.size() && static_cast<unsigned char>(text[end]) < 0x80) ++end;
      const size_t at = out.size();
      out.resize(at + (end - i));
      for (char* dst = out.data() + at; i < end; ++i) *dst++ = ascii[static_cast<unsigned char>(text[i])];
    } else if (text::detail::sequenceLength(text, i) == 0) {
      appendKey(out, kInvalidByteKeys + b);
      ++i;
    } else {
      appendKey(out, text::detail::foldChar(text::decodeUtf8(text, i)));
    }
  }
}

}  // namespace

std::string FoldForSearch(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  appendFolded(out, text);
  return out;
}

namespace {

uint64_t keyAt(const char* p) {
  uint64_t key;
  std::memcpy(&key, p, sizeof key);
  return key;
}

uint64_t hashKey(uint64_t key) {
  key ^= key >> 33;
  key *= 0xFF51AFD7ED558CCDull;
  return key ^ (key >> 33);
}

}  // namespace

NameMatcher::NameMatcher(const std::vector<std::string>& names)
    : NameMatcher(std::vector<std::string_view>(names.begin(), names.end())) {}

NameMatcher::NameMatcher(const std::vector<std::string_view>& names) {
  // Every name folded into one buffer, then sorted; equal folded names become one.
  std::vector<size_t> start(names.size() + 1, 0);
  for (size_t i = 0; i < names.size(); ++i) {
    start[i] = folded_.size();
    appendFolded(folded_, names[i]);
  }
  start[names.size()] = folded_.size();
  std::vector<std::string_view> views(names.size());
  for (size_t i = 0; i < names.size(); ++i) views[i] = std::string_view(folded_).substr(start[i], start[i + 1] - start[i]);
  start = {};
  std::vector<uint32_t> order(names.size());
  std::iota(order.begin(), order.end(), 0u);
  std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return views[a] < views[b]; });

  patternOfName_.assign(names.size(), 0);
  std::vector<std::string_view> shortNames;
  std::vector<uint32_t> shortOnes, emptyOnes;
  for (uint32_t index : order) {
    const std::string_view name = views[index];
    if (name.size() >= kKeyBytes) {
      if (long_.empty() || long_.back() != name) long_.push_back(name);
      patternOfName_[index] = static_cast<uint32_t>(long_.size() - 1);
    } else if (!name.empty()) {
      if (shortNames.empty() || shortNames.back() != name) shortNames.push_back(name);
      patternOfName_[index] = static_cast<uint32_t>(shortNames.size() - 1);
      shortOnes.push_back(index);
    } else {
      emptyOnes.push_back(index);
    }
  }
  const auto longCount = static_cast<uint32_t>(long_.size());
  shortCount_ = shortNames.size();
  for (uint32_t index : shortOnes) patternOfName_[index] += longCount;
  for (uint32_t index : emptyOnes) patternOfName_[index] = longCount + static_cast<uint32_t>(shortCount_);
  hasEmpty_ = !emptyOnes.empty();
  if (!shortNames.empty()) short_ = std::make_unique<NameAutomaton>(shortNames);

  // The chain of long names that are prefixes of one another: in sorted order, the prefixes
  // of a name are on the stack left by the names before it.
  prefixOf_.assign(long_.size(), -1);
  std::vector<int32_t> stack;
  size_t groupCount = 0;
  for (size_t j = 0; j < long_.size(); ++j) {
    while (!stack.empty() && !long_[j].starts_with(long_[static_cast<size_t>(stack.back())])) stack.pop_back();
    if (!stack.empty()) prefixOf_[j] = stack.back();
    stack.push_back(static_cast<int32_t>(j));
    if (j == 0 || keyAt(long_[j].data()) != keyAt(long_[j - 1].data())) ++groupCount;
  }

  // The groups in a table at most half full, and a filter of sixteen bits or more per group
  // that most text positions never get past.
  groupBits_ = 4;
  while ((size_t{1} << groupBits_) < 2 * groupCount) ++groupBits_;
  filterBits_ = std::max(groupBits_ + 3, 12u);
  groups_.assign(size_t{1} << groupBits_, Group{});
  filter_.assign((size_t{1} << filterBits_) / 64, 0);
  const size_t mask = groups_.size() - 1;
  for (size_t j = 0; j < long_.size();) {
    const uint64_t key = keyAt(long_[j].data());
    size_t end = j + 1;
    while (end < long_.size() && keyAt(long_[end].data()) == key) ++end;
    const uint64_t h = hashKey(key);
    size_t slot = h >> (64 - groupBits_);
    while (groups_[slot].end != 0) slot = (slot + 1) & mask;
    groups_[slot] = {key, static_cast<uint32_t>(j), static_cast<uint32_t>(end)};
    const uint64_t bit = h >> (64 - filterBits_);
    filter_[bit >> 6] |= uint64_t{1} << (bit & 63);
    j = end;
  }
}

const NameMatcher::Group* NameMatcher::findGroup(uint64_t key, uint64_t hash) const {
  const size_t mask = groups_.size() - 1;
  for (size_t slot = hash >> (64 - groupBits_);; slot = (slot + 1) & mask) {
    const Group& g = groups_[slot];
    if (g.end == 0) return nullptr;
    if (g.key == key) return &g;
  }
}

std::vector<bool> NameMatcher::FindInFolded(std::string_view foldedText) const {
  const size_t longCount = long_.size();
  std::vector<bool> hit(longCount + shortCount_ + (hasEmpty_ ? 1 : 0), false);
  if (short_) {
    const std::vector<bool> found = short_->FindIn(foldedText);
    for (size_t i = 0; i < found.size(); ++i) hit[longCount + i] = found[i];
  }
  if (hasEmpty_) hit[longCount + shortCount_] = true;

  size_t remaining = longCount;
  const char* text = foldedText.data();
  for (size_t i = 0; i + kKeyBytes <= foldedText.size() && remaining > 0; ++i) {
    const uint64_t key = keyAt(text + i);
    const uint64_t h = hashKey(key);
    const uint64_t bit = h >> (64 - filterBits_);
    if (((filter_[bit >> 6] >> (bit & 63)) & 1) == 0) continue;
    const Group* group = findGroup(key, h);
    if (!group) continue;
    // The last name of the group not above the text from here: any name that is a prefix
    // of the text here lies between that prefix and the text, so it is a prefix of this
    // name too, on its chain, and no longer than what the two have in common.
    const std::string_view rest = foldedText.substr(i);
    const auto first = long_.begin() + group->begin;
    const auto it = std::upper_bound(first, long_.begin() + group->end, rest);
    if (it == first) continue;
    auto named = static_cast<int32_t>(it - long_.begin() - 1);
    const std::string_view name = long_[static_cast<size_t>(named)];
    size_t common = kKeyBytes;
    while (common < name.size() && common < rest.size() && name[common] == rest[common]) ++common;
    while (named >= 0 && long_[static_cast<size_t>(named)].size() > common) named = prefixOf_[static_cast<size_t>(named)];
    // A name already found has had its whole chain marked.
    for (; named >= 0 && !hit[static_cast<size_t>(named)]; named = prefixOf_[static_cast<size_t>(named)]) {
      hit[static_cast<size_t>(named)] = true;
      --remaining;
    }
  }

  std::vector<bool> found(patternOfName_.size());
  for (size_t i = 0; i < patternOfName_.size(); ++i) found[i] = hit[patternOfName_[i]];
  return found;
}

std::vector<bool> NameMatcher::FindIn(std::string_view text) const { return FindInFolded(FoldForSearch(text)); }

std::vector<bool> FindEachName(const std::vector<std::string>& names, std::string_view text) {
  std::vector<bool> found(names.size());
  for (size_t i = 0; i < names.size(); ++i) found[i] = text::InStr(text, names[i], text::Compare::Text) > 0;
  return found;
}

}  // namespace tv::maint
