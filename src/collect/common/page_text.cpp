// Escaping capture values for the run page.
#include "collect/common/page_text.h"

#include "platform/pagehost/buffered_response.h"
#include "platform/pagehost/pagehost.h"
#include "platform/text/strings.h"
#include "toolkit/sanitize.h"

namespace tv::collect {

// The text is HTML-escaped first and JavaScript-escaped second. The JavaScript layer is unwrapped
// first when the script runs, leaving HTML entities for innerHTML.
std::string scriptHtml(std::string_view text) { return page::jsStringSafe(toolkit::EscapeMarkup(text)); }

std::string scriptString(std::string_view markup) { return page::jsStringSafe(markup); }

// htmlEncode leaves the apostrophe alone, so it is replaced afterwards to keep '...' attributes
// closed.
std::string attributeText(std::string_view text) { return text::Replace(page::htmlEncode(text), "'", "&#39;"); }

bool linkable(std::string_view address) {
  if (address.empty()) return true;
  for (std::string_view scheme : {"http://", "https://", "ftp://", "mms://"})
    if (address.size() > scheme.size() && text::EqualsNoCase(address.substr(0, scheme.size()), scheme)) return true;
  return false;
}

}  // namespace tv::collect
