// Which of many file names occur in one reference text, letter case ignored: one pass over
// the text with an Aho–Corasick automaton instead of one search per name.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tv::maint {

// The text with every character replaced by its caseless key (the key text-compare searches
// compare), re-encoded so that byte substrings of two folded texts are exactly the caseless
// character matches of the originals. Invalid UTF-8 bytes become keys of their own that no
// character shares.
std::string FoldForSearch(std::string_view text);

class NameMatcher {
 public:
  // An automaton over the folded names (duplicates allowed).
  explicit NameMatcher(const std::vector<std::string>& names);

  // found[i] is true when names[i] occurs in text with letter case ignored: the same answer
  // as text::InStr(text, names[i], Compare::Text) > 0. An empty name always occurs.
  std::vector<bool> FindIn(std::string_view text) const;
  // The same for a text already passed through FoldForSearch.
  std::vector<bool> FindInFolded(std::string_view foldedText) const;

 private:
  uint32_t child(uint32_t node, unsigned char byte) const;

  // Breadth-first layout, node 0 the root: the children of node s are the nodes
  // [childBegin_[s], childBegin_[s + 1]), their edge labels side by side in label_.
  std::vector<uint32_t> childBegin_;  // one more entry than nodes
  std::vector<unsigned char> label_;  // label of the edge from the parent
  std::vector<uint32_t> fail_;        // longest proper suffix that is a node
  std::vector<uint32_t> report_;      // the node itself when a name ends there, else the nearest
                                      // such node on the fail chain, 0 when none
  std::vector<int32_t> pattern_;      // distinct folded name ending at a node, or -1
  std::vector<uint32_t> rootNext_;    // the root's 256 transitions (0: stay at the root)
  std::vector<uint32_t> patternOfName_;   // name index -> distinct folded name
  size_t patternCount_ = 0;
  int32_t emptyPattern_ = -1;             // the empty name's number, -1 when no name is empty
};

// The reference the automaton must equal: one caseless search of the whole text per name.
std::vector<bool> FindEachName(const std::vector<std::string>& names, std::string_view text);

}  // namespace tv::maint
