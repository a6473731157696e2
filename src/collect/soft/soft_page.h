// Cutting the fields of one software page with an item's page rule string: name, version,
// introduction, class, update time, size, language, type, licence, systems, contact,
// homepage, thumbnail and the download address list, each with its placeholder tags,
// defaults and length limits.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "collect/common/rule_string.h"
#include "platform/automation/variant.h"

namespace tv::soft {

class SoftCollection;

// One software page's values, filled step by step.
struct SoftPage {
  std::string url;              // the detail address (also the referrer of transfers)
  std::string page;             // the fetched page after ReplaceTrim
  std::string name;             // as cut; storedName after CheckNostr and FormatStr
  std::string storedName;
  std::string version;
  std::string intro;
  std::string parent, child;    // class names as cut
  std::string parent2, child2;  // after CheckNostr and the class replacement list
  int32_t classId = 0;
  std::string classFolder;      // the class's folder ("soft/"), for PathForm 8 and 9
  Variant updateTime;
  std::string language, type, licence, runSystem, contact, homepage;
  std::string thumbnail;        // "UploadPic/<date folder><file>" or ""
  std::vector<std::string> links;  // the address list
  std::string downloadAddress;     // entry MaxAddress, absolute
  int16_t maxAddress = 0;          // the item's MaxAddress, 0 when the list is shorter
  int32_t hits = 0;
};

class SoftPageCapture {
 public:
  // Works with the owner's loaded item, settings and toolkit.
  explicit SoftPageCapture(SoftCollection& owner);

  // Fetches p.url into p.page; false when the page is empty.
  bool fetch(SoftPage& p);
  // Every field, the address list and the final name and hits. Returns the error-table
  // message of the first step that failed, or "" when all went well.
  std::string cutFields(SoftPage& p);

  const collect::RuleList& rules() const { return info_; }

 private:
  std::string cut(const SoftPage& p, const std::string& start, const std::string& last);
  std::string tagged(const SoftPage& p, std::string marker, bool parentTags, bool typeTag) const;
  std::string className(const SoftPage& p, size_t startPos, bool child);
  std::string classOf(SoftPage& p);
  Variant cutTime(const SoftPage& p);
  // A cut or fixed text field through CheckNostr, fallback when it is not between minChars
  // and maxChars characters.
  std::string textField(const SoftPage& p, size_t startPos, bool tags, bool parentTags, bool typeTag,
                        const std::string& fallback, long minChars, long maxChars);
  std::string homepageOf(const SoftPage& p);
  std::string thumbnailOf(const SoftPage& p);

  SoftCollection& owner_;
  collect::RuleList info_;
};

}  // namespace tv::soft
