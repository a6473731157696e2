// Cutting and cleaning one article page with an item's page rule string: what a run's
// capture and the demo have in common, with the demo's differences as a mode.
#pragma once

#include <cstdint>
#include <string>

#include "collect/common/rule_string.h"
#include "platform/automation/variant.h"

namespace tv::news {

class NewsCollection;

enum class CaptureMode {
  Save,  // a run's capture: class checks, cleaned names, the stored title
  Demo,  // the demo: names always cut and shown raw, no class lookup, nothing stored
};

// One article's values, filled step by step.
struct Article {
  std::string url;           // U, the article address
  std::string page;          // H, the fetched page after ReplaceTrim
  std::string title;         // T as cut (demo: after CheckNostr)
  std::string content;       // C
  std::string parent, child;      // P, K as cut
  std::string parent2, child2;    // P2, K2 after CheckNostr and the class replacement list
  std::string author = "佚名";
  std::string source = "不详";
  Variant date;              // W
  bool dateUnread = false;   // the date cut from the page could not be read: W is the present time
  std::string dateText;      // what was cut for the date, cleaned
  int32_t classId = 0;       // the item's class or the one found from the names
  std::string storedTitle;   // T2 = FormatStr(CheckNostr(T))
  std::string keywords;
};

// The pictures of one article after the image copy.
struct ArticleImages {
  int16_t mark = 0;   // BriefTopic: 0 no references, 1 some (or not copied), 2 four or more copied
  std::string list;   // the copied files joined by "|"
  std::string first;  // the first copied gif, jpg, png or bmp
};

class ArticleCapture {
 public:
  // Works with the owner's loaded item, settings and toolkit.
  ArticleCapture(NewsCollection& owner, CaptureMode mode);

  // Fetches the article (url with blanks removed) into a.page; false when it is empty.
  bool fetch(Article& a);
  // Title, content, class, author, source and date. Returns the failure message of the
  // first step that failed (written as HTML by the caller), or "" when all went well.
  std::string cutFields(Article& a);
  // Joins the further pages of a paged article with "[page_break]" and removes the
  // paging region.
  void joinPages(Article& a);
  // Content filter, removed texts, match filters and the replacement list (the demo also
  // makes the content's addresses absolute, before the replacement list).
  void clean(Article& a);
  // Stored title and keywords.
  void finishTitle(Article& a);
  // A run's capture: makes the content's addresses absolute and, when the item asks, copies
  // its pictures to the channel's dated upload folder; returns the picture mark and lists.
  ArticleImages localizeImages(Article& a);

  // The page rule string of the item, split.
  const collect::RuleList& rules() const { return info_; }

 private:
  std::string cut(const Article& a, const std::string& start, const std::string& last);
  std::string className(const Article& a, size_t startPos, bool child);
  std::string namedValue(const Article& a, size_t startPos, int tags, const std::string& fallback);
  std::string withTags(const Article& a, std::string marker, int tags) const;
  Variant cutDate(Article& a);

  NewsCollection& owner_;
  CaptureMode mode_;
  collect::RuleList info_;
};

// The red marker the demo shows at each page joint instead of the bare "[page_break]".
std::string demoPageBreak();

}  // namespace tv::news
