// An Aho–Corasick automaton over a set of byte strings: which of them occur in one text, in
// one pass. The name matcher uses it for the names too short for its hashed search.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace tv::maint {

class NameAutomaton {
 public:
  // patterns: distinct, non-empty and sorted (byte order).
  explicit NameAutomaton(const std::vector<std::string_view>& patterns);

  // found[i] is true when patterns[i] is a substring of text.
  std::vector<bool> FindIn(std::string_view text) const;

 private:
  uint32_t child(uint32_t node, unsigned char byte) const;

  // Breadth-first layout, node 0 the root: the children of node s are the nodes
  // [childBegin_[s], childBegin_[s + 1]), their edge labels side by side in label_.
  std::vector<uint32_t> childBegin_;  // one more entry than nodes
  std::vector<unsigned char> label_;  // label of the edge from the parent
  std::vector<uint32_t> fail_;        // longest proper suffix that is a node
  std::vector<uint32_t> report_;      // the node itself when a pattern ends there, else the nearest
                                      // such node on the fail chain, 0 when none
  std::vector<int32_t> pattern_;      // pattern ending at a node, or -1
  std::vector<uint32_t> rootNext_;    // the root's 256 transitions (0: stay at the root)
  size_t patternCount_ = 0;
};

}  // namespace tv::maint
