// Cutting one software page with an item's page rule string: the fields, the address list
// (from the page itself or from its separate download page) and the introduction's clean-up.
// The run's capture and the demo both cut through it, so the demo shows what a run stores.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "collect/common/rule_string.h"
#include "platform/automation/variant.h"

namespace tv::soft {

class SoftCollection;

enum class PageMode {
  Save,  // a run's capture
  Demo,  // the demo: nothing fetched but the pages, nothing stored or counted
};

// One software page's values, filled step by step.
struct Software {
  std::string url;                 // the detail address (trimmed), also the referrer of transfers
  std::string page;                // the fetched page after ReplaceTrim
  std::string name;                // after CheckHTML; after finish(): CheckNostr and FormatStr
  std::string version;
  std::string intro;               // after Html2Ubb with the item's filter flags
  std::string parent, child;       // class names as cut (AutoClass above 0 only)
  std::string parent2, child2;     // after CheckNostr and the class replacement list
  Variant updateTime;              // a date
  std::string language = "简体中文";
  std::string type = "国产软件";
  std::string licence = "免费软件";
  std::string runSystem = "Win9X/Win2000/WinXP/Win2003";
  std::string contact = " ";
  std::string homepage = "http://";
  std::string thumbnail;           // the cut thumbnail address, absolute; "" when none
  std::vector<std::string> links;  // the address list, in page order (or from the download page)
  std::string downloadAddress;     // entry MaxAddress of the list, absolute
};

class SoftPage {
 public:
  // Works with the owner's loaded item, settings and toolkit.
  SoftPage(SoftCollection& owner, PageMode mode);

  // Fetches s.url (trimmed) with the item's charset into s.page; false when it is empty.
  bool fetch(Software& s);
  // Name, version, introduction, class names, then resolveClass (the run's category
  // resolution; none in the demo), update time, size (into the owner's SoftSize), language,
  // type, licence, run environment, contact, homepage and thumbnail address. Returns the
  // message of the first step that failed, or "".
  std::string cutFields(Software& s, const std::function<std::string(Software&)>& resolveClass = {});
  // The address list and the download address; may lower the owner's MaxAddress to 0.
  // Returns one of the four list messages, or "".
  std::string cutAddresses(Software& s);
  // Removed texts, the match filter and the replacement list (introduction, homepage,
  // contact), then the type's "注册/破解补丁" and the name's CheckNostr and FormatStr.
  void finish(Software& s);

  // The page rule string of the item, line breaks removed, split.
  const collect::RuleList& rules() const { return info_; }

 private:
  std::string cut(const Software& s, const std::string& start, const std::string& last);
  std::string withTags(const Software& s, std::string marker, int tags) const;
  std::string className(const Software& s, size_t startPos, bool child);
  // A cut value with its tags (language, type, licence): cut, trimmed, CheckHTML; or the
  // trimmed fixed end marker; then CheckNostr and the 2-20 character rule.
  std::string namedValue(const Software& s, size_t startPos, int tags, const std::string& fallback);
  Variant cutUpdateTime(const Software& s);

  SoftCollection& owner_;
  PageMode mode_;
  collect::RuleList info_;
};

}  // namespace tv::soft
