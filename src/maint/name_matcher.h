// Which of many file names occur in one reference text, letter case ignored: one pass over
// the text, a hashed look-up of each position's first bytes, instead of one search per name.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "maint/name_automaton.h"

namespace tv::maint {

// The text with every character replaced by its caseless key (the key text-compare searches
// compare), re-encoded so that byte substrings of two folded texts are exactly the caseless
// character matches of the originals. Invalid UTF-8 bytes become keys of their own that no
// character shares.
std::string FoldForSearch(std::string_view text);

class NameMatcher {
 public:
  // The folded names (duplicates allowed), indexed for the search.
  explicit NameMatcher(const std::vector<std::string_view>& names);
  explicit NameMatcher(const std::vector<std::string>& names);
  NameMatcher(const NameMatcher&) = delete;  // the indexes point into folded_
  NameMatcher& operator=(const NameMatcher&) = delete;

  // found[i] is true when names[i] occurs in text with letter case ignored: the same answer
  // as text::InStr(text, names[i], Compare::Text) > 0. An empty name always occurs.
  std::vector<bool> FindIn(std::string_view text) const;
  // The same for a text already passed through FoldForSearch.
  std::vector<bool> FindInFolded(std::string_view foldedText) const;

  // Folded names of at least this many bytes are found through their first kKeyBytes bytes
  // (one hashed look-up per text position); shorter ones through a small automaton.
  static constexpr size_t kKeyBytes = 8;

 private:
  struct Group {                // the long names sharing their first kKeyBytes bytes
    uint64_t key = 0;
    uint32_t begin = 0, end = 0;  // their range in long_; end 0: an empty slot
  };
  const Group* findGroup(uint64_t key, uint64_t hash) const;

  std::string folded_;                  // the distinct folded names, back to back
  std::vector<std::string_view> long_;  // the distinct long names, sorted (views into folded_)
  std::vector<int32_t> prefixOf_;       // per long name: the longest other long name that is a
                                        // prefix of it, -1 when none
  std::vector<Group> groups_;           // open addressing, a power of two of slots
  std::vector<uint64_t> filter_;        // one bit per hash value: some group may have it
  unsigned groupBits_ = 0, filterBits_ = 0;
  std::unique_ptr<NameAutomaton> short_;  // the distinct non-empty short names
  size_t shortCount_ = 0;
  bool hasEmpty_ = false;
  std::vector<uint32_t> patternOfName_;  // name -> distinct folded name: long ones first, then
                                         // the short ones, then the empty name
};

// The reference the automaton must equal: one caseless search of the whole text per name.
std::vector<bool> FindEachName(const std::vector<std::string>& names, std::string_view text);

}  // namespace tv::maint
