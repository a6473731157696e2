// The invoke bridge: one JSON request line in, one JSON answer line out, so that programs
// in any language can create the public classes and call their members by name.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

#include "app/invoke/json_variant.h"
#include "platform/pagehost/pagehost.h"

namespace tv::app {

class InvokeBridge {
 public:
  // Lines run outside any page: classes find no page objects, so no path maps into a site.
  InvokeBridge() = default;
  // Lines run as requests of the site served from the physical folder siteRoot: the only
  // page object is a Server whose MapPath maps site paths (and names relative to the site
  // root) into that folder and refuses everything above it. "" is the same as no site.
  explicit InvokeBridge(const std::string& siteRoot);

  // Answers one request line (without its line break) with one answer line; a blank line
  // gives no answer. Never throws: every failure becomes an {"error":{...}} answer.
  std::optional<std::string> handleLine(std::string_view line);
  // The objects kept for later lines.
  const ObjectHandles& handles() const { return handles_; }

 private:
  Json answer(const Json& request);
  ObjectHandles handles_;
  page::PageObjects page_;
};

// Reads request lines from in until its end and writes each answer line to out, flushed
// at once so the caller can wait for it; a non-empty siteRoot runs them as requests of that
// site (see InvokeBridge). Returns the process exit code (0).
int runInvokeLoop(std::istream& in, std::ostream& out, const std::string& siteRoot = "");

}  // namespace tv::app
