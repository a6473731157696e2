// The caseless one-pass name search: folded texts and an Aho–Corasick automaton over the
// folded names, laid out breadth-first with each node's children side by side.
#include "maint/name_matcher.h"

#include <algorithm>
#include <array>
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

}  // namespace

std::string FoldForSearch(std::string_view text) {
  const auto& ascii = asciiKeys();
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      out += ascii[b];
      ++i;
    } else if (text::detail::sequenceLength(text, i) == 0) {
      appendKey(out, kInvalidByteKeys + b);
      ++i;
    } else {
      appendKey(out, text::detail::foldChar(text::decodeUtf8(text, i)));
    }
  }
  return out;
}

NameMatcher::NameMatcher(const std::vector<std::string>& names) {
  // Distinct folded names, sorted, so that the trie grows in order: a node's next child is
  // always its last one or a new one after it.
  std::vector<std::string> folded;
  folded.reserve(names.size());
  for (const auto& n : names) folded.push_back(FoldForSearch(n));
  std::vector<uint32_t> order(names.size());
  std::iota(order.begin(), order.end(), 0u);
  std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return folded[a] < folded[b]; });
  patternOfName_.assign(names.size(), 0);

  struct Building {
    uint32_t firstChild = 0, lastChild = 0, nextSibling = 0;
    int32_t pattern = -1;
    unsigned char byte = 0;
  };
  std::vector<Building> trie(1);
  const std::string* previous = nullptr;
  for (uint32_t index : order) {
    const std::string& name = folded[index];
    if (!previous || name != *previous) {
      ++patternCount_;
      previous = &name;
      if (name.empty()) {
        emptyPattern_ = static_cast<int32_t>(patternCount_ - 1);  // found in every text, root stays unmarked
        patternOfName_[index] = static_cast<uint32_t>(emptyPattern_);
        continue;
      }
      uint32_t cur = 0;
      for (char ch : name) {
        const auto c = static_cast<unsigned char>(ch);
        const uint32_t last = trie[cur].lastChild;
        if (last != 0 && trie[last].byte == c) {
          cur = last;
          continue;
        }
        const auto added = static_cast<uint32_t>(trie.size());
        trie.push_back({});
        trie.back().byte = c;
        if (last != 0)
          trie[last].nextSibling = added;
        else
          trie[cur].firstChild = added;
        trie[cur].lastChild = added;
        cur = added;
      }
      trie[cur].pattern = static_cast<int32_t>(patternCount_ - 1);
    }
    patternOfName_[index] = static_cast<uint32_t>(patternCount_ - 1);
  }

  // Breadth-first layout: the children of each node receive consecutive numbers.
  const size_t n = trie.size();
  childBegin_.assign(n + 1, 0);
  label_.assign(n, 0);
  pattern_.assign(n, -1);
  std::vector<uint32_t> oldOf(n), parent(n, 0);
  uint32_t assigned = 1;
  for (uint32_t k = 0; k < assigned; ++k) {
    const Building& b = trie[oldOf[k]];
    pattern_[k] = b.pattern;
    label_[k] = b.byte;
    childBegin_[k] = assigned;
    for (uint32_t c = b.firstChild; c != 0; c = trie[c].nextSibling) {
      oldOf[assigned] = c;
      parent[assigned] = k;
      ++assigned;
    }
  }
  childBegin_[n] = assigned;
  trie = {};
  oldOf = {};

  rootNext_.assign(256, 0);
  for (uint32_t c = childBegin_[0]; c < childBegin_[1]; ++c) rootNext_[label_[c]] = c;
  fail_.assign(n, 0);
  report_.assign(n, 0);
  for (uint32_t v = 1; v < n; ++v) {
    const uint32_t u = parent[v];
    const unsigned char c = label_[v];
    uint32_t fail = 0;
    if (u != 0) {
      uint32_t f = fail_[u];
      uint32_t next = 0;
      while (f != 0 && (next = child(f, c)) == 0) f = fail_[f];
      fail = f == 0 ? rootNext_[c] : next;
    }
    fail_[v] = fail;
    report_[v] = pattern_[v] >= 0 ? v : report_[fail];
  }
}

uint32_t NameMatcher::child(uint32_t node, unsigned char byte) const {
  const uint32_t begin = childBegin_[node], end = childBegin_[node + 1];
  if (end - begin <= 16) {
    for (uint32_t c = begin; c < end; ++c)
      if (label_[c] == byte) return c;
    return 0;
  }
  const auto* first = label_.data() + begin;
  const auto* last = label_.data() + end;
  const auto* it = std::lower_bound(first, last, byte);
  return it != last && *it == byte ? static_cast<uint32_t>(it - label_.data()) : 0;
}

std::vector<bool> NameMatcher::FindInFolded(std::string_view foldedText) const {
  std::vector<bool> hit(patternCount_, false);
  size_t remaining = patternCount_;
  if (emptyPattern_ >= 0) {
    hit[static_cast<size_t>(emptyPattern_)] = true;
    --remaining;
  }
  uint32_t state = 0;
  for (size_t i = 0; i < foldedText.size() && remaining > 0; ++i) {
    const auto c = static_cast<unsigned char>(foldedText[i]);
    for (;;) {
      if (state == 0) {
        state = rootNext_[c];
        break;
      }
      if (const uint32_t next = child(state, c)) {
        state = next;
        break;
      }
      state = fail_[state];
    }
    // Every name ending here: the report chain. A name already found has had its whole
    // chain marked, so the walk stops there.
    for (uint32_t o = report_[state]; o != 0; o = report_[fail_[o]]) {
      const auto p = static_cast<size_t>(pattern_[o]);
      if (hit[p]) break;
      hit[p] = true;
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
