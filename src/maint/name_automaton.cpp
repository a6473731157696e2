// The Aho–Corasick automaton, laid out breadth-first with each node's children side by side.
#include "maint/name_automaton.h"

#include <algorithm>

namespace tv::maint {

NameAutomaton::NameAutomaton(const std::vector<std::string_view>& patterns) : patternCount_(patterns.size()) {
  // The patterns come sorted, so the trie grows in order: a node's next child is always its
  // last one or a new one after it.
  struct Building {
    uint32_t firstChild = 0, lastChild = 0, nextSibling = 0;
    int32_t pattern = -1;
    unsigned char byte = 0;
  };
  std::vector<Building> trie(1);
  for (size_t p = 0; p < patterns.size(); ++p) {
    uint32_t cur = 0;
    for (char ch : patterns[p]) {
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
    trie[cur].pattern = static_cast<int32_t>(p);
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

uint32_t NameAutomaton::child(uint32_t node, unsigned char byte) const {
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

std::vector<bool> NameAutomaton::FindIn(std::string_view text) const {
  std::vector<bool> hit(patternCount_, false);
  size_t remaining = patternCount_;
  uint32_t state = 0;
  for (size_t i = 0; i < text.size() && remaining > 0; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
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
    // Every pattern ending here: the report chain. A pattern already found has had its
    // whole chain marked, so the walk stops there.
    for (uint32_t o = report_[state]; o != 0; o = report_[fail_[o]]) {
      const auto p = static_cast<size_t>(pattern_[o]);
      if (hit[p]) break;
      hit[p] = true;
      --remaining;
    }
  }
  return hit;
}

}  // namespace tv::maint
