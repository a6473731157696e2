// Cutting one media page with an item's page rule string: what a run's capture and the demo
// have in common, with the demo's differences as a mode.
#pragma once

#include <cstdint>
#include <string>

#include "collect/common/rule_string.h"
#include "platform/automation/variant.h"

namespace tv::flash {

class FlashCollection;

enum class CaptureMode {
  Save,  // a run's capture: the class is resolved, an unset download list is no error
  Demo,  // the demo: no class lookup, an unset download list or link pair is an error
};

// One media page's values, filled step by step.
struct FlashPage {
  std::string url;            // the detail address (also the download's referrer)
  std::string listThumbnail;  // the thumbnail the list page gave, "" when none
  std::string page;           // the fetched page after ReplaceTrim
  std::string title;          // cut title (after CheckNostr once finishTitle ran)
  std::string intro;          // the introduction, converted and cleaned
  std::string parent, child;    // class names as cut
  std::string parent2, child2;  // after CheckNostr and the class replacement list
  int32_t classId = 0;
  Variant date;               // the update time
  int64_t sizeKB = 0;
  std::string source, author, describe;
  std::string thumbnail;      // absolute thumbnail address, "" when none
  std::string basePath;       // field 20 when it is 9 characters or longer
  std::string link;           // the resolved download link, "" when none
};

class FlashCapture {
 public:
  // Works with the owner's loaded item and toolkit.
  FlashCapture(FlashCollection& owner, CaptureMode mode);

  // Fetches the detail page (p.url) into p.page; false when it is empty.
  bool fetch(FlashPage& p);
  // Title, introduction, class (in a run), date, size, source, author, description,
  // thumbnail, base path and download link. Returns the failure message of the first step
  // that failed (HTML, for the error table or the alert), or "" when all went well.
  std::string cutFields(FlashPage& p);
  // The introduction's removed texts, match pair and replacement list; the stored title.
  void clean(FlashPage& p);

  const collect::RuleList& rules() const { return info_; }

 private:
  std::string cut(const FlashPage& p, const std::string& start, const std::string& last);
  std::string withTags(const FlashPage& p, std::string marker, bool softType) const;
  std::string className(const FlashPage& p, size_t startPos, bool child);
  std::string namedValue(const FlashPage& p, size_t startPos, bool softType);
  std::string resolveClass(FlashPage& p);
  std::string downloadLink(FlashPage& p);
  // The link a separate download page gives, "" when it gives none.
  std::string followDownloadPage(const FlashPage& p, const std::string& link);

  FlashCollection& owner_;
  CaptureMode mode_;
  collect::RuleList info_;
};

}  // namespace tv::flash
