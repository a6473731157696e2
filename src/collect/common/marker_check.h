// The quick marker test shown under a wizard form after a step's save: how many links the
// list markers find on the list page, and which field's start or end marker an article
// lacks. It only informs; the save it follows has already been stored.
#pragma once

#include <string>
#include <vector>

#include "collect/common/content_kind.h"
#include "collect/common/rule_string.h"

namespace tv::toolkit {
class VBProcess;
}

namespace tv::collect {

class ContentCollection;

// How long one remote fetch of the test may take before the test gives up quietly.
inline constexpr long kMarkerTestTimeoutMs = 5000;
// How many of the found links the hint lists.
inline constexpr size_t kMarkerTestLinksShown = 3;

// One marker pair of the page rule string: its label and its two positions.
struct MarkerField {
  std::string label;
  size_t start = 0;
  size_t end = 0;
  bool required = false;  // every article has it (title, text); others may be absent from one
};

// What the list markers find on a list page.
struct ListMarkerResult {
  bool fetched = false;            // the list page came back in time
  bool regionFound = false;        // the list markers L(0)/L(1) cut a region
  std::vector<std::string> links;  // the links L(2)/L(3) cut from it, made absolute, in order
};
ListMarkerResult testListMarkers(toolkit::VBProcess& tk, const std::string& listUrl, const std::string& encoding,
                                 const RuleList& list);

// A marker not found: the field's label with "开始代码" or "结束代码", and whether the
// field is a required one.
struct MissingMarker {
  std::string label;
  bool required = false;
};
// The fields a run would not cut from page (line breaks already removed, as a run removes
// them), in the order of fields: the start marker is named when it does not occur, else the
// end marker. A field whose start
// marker is not set ("0" or empty) is not cut and not tested.
std::vector<MissingMarker> missingMarkers(const std::string& page, const RuleList& info,
                                          const std::vector<MarkerField>& fields);

// The hint row after step 2's save: links found (the first few), what did not match, or
// that the list page did not come back in time.
std::string listMarkerHint(toolkit::VBProcess& tk, const std::string& listUrl, const std::string& encoding,
                           const RuleList& list);
// The hint row after step 3's save: the first article of the list tested against the field
// markers; when there is no first article to test, the step that found none and why.
std::string articleMarkerHint(toolkit::VBProcess& tk, const std::string& listUrl, const std::string& encoding,
                              const RuleList& list, const RuleList& info, const std::vector<MarkerField>& fields);

// What a wizard page writes under its form after a save (`change` "yes", with or without
// "显示源码"): the page so far is sent first, then item c.ItemID of
// kind's table is read and its list markers (after step 2) or the field markers (after
// step 3) are tested. Writes nothing when the item cannot be read; never fails the page.
void writeListMarkerHint(ContentCollection& c, const ContentKind& kind);
void writeArticleMarkerHint(ContentCollection& c, const ContentKind& kind, const std::vector<MarkerField>& fields);

}  // namespace tv::collect
