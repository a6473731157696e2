// Values of a capture (remote titles, names, addresses, messages) written into the run page:
// escaped for the exact place they land, so a remote site can bring no markup and no script
// onto the administrator's page. Ordinary values come out unchanged.
//   "<script>txt2.innerHTML='<font color=blue>" + collect::scriptHtml(reason) + "</font>';</script>"
//   "<a href='" + collect::attributeText(url) + "'>"  (only when collect::linkable(url))
#pragma once

#include <string>
#include <string_view>

namespace tv::collect {

// Text for the HTML inside a JavaScript string literal inside a <script> block (in '...'
// or "..."): first as HTML text ("<", ">", quotes as entities), then as a JavaScript string
// (backslashes, quotes, line breaks, U+2028/U+2029 and "<" escaped, so neither "</script"
// nor a line end can leave the string).
std::string scriptHtml(std::string_view text);

// Text that is already the page's own markup (the kind's outcome texts) for a JavaScript
// string literal inside a <script> block: the JavaScript escaping alone.
std::string scriptString(std::string_view markup);

// Text for an HTML attribute in '...' or "..." and for the text between tags: "&", "<",
// ">", "\"" and "'" as entities (what Server.HTMLEncode gives, and the apostrophe too).
std::string attributeText(std::string_view text);

// True for an address a link of the page may lead to: http://, https://, ftp:// or mms://
// (any letter case), or empty (a link to the page itself, as an empty field always gave).
// A javascript:, data: or any other address is shown as text only.
bool linkable(std::string_view address);

}  // namespace tv::collect
