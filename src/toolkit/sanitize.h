// Keeping script out of captured remote text: the HTML of a body is parsed as a browser
// parses it and written again without what could run script; short fields are escaped.
#pragma once

#include <string>
#include <string_view>

namespace tv::toolkit {

// The body html, parsed as the content of a block element and written again without
// script, style, frame, object, embed, applet, noscript, template, base, meta, link, svg
// and math elements (each with its content), without comments, without event-handler
// attributes (on...), srcdoc and style attributes that call script, and without
// javascript:, vbscript: and data: addresses (a data: image stays in an img's src).
// A tag left open at the end is dropped. Text and the remaining markup keep their meaning;
// the markup is written in its standard form. Never fails: text the parser cannot read
// comes back escaped.
std::string SanitizeHtml(std::string_view html);

// A captured short field for an HTML page: "<", ">", "\"" and "'" as entities; "&" stays
// so the entities the remote page wrote show as it meant them.
std::string EscapeMarkup(std::string_view text);

// The text without a tag that opens at its end and never closes ("a <img src=x onerror=..."
// gives "a "): from the first "<" that starts a tag (a letter, "/", "!" or "?" after it)
// with no ">" behind it.
std::string DropOpenTrailingTag(std::string_view text);

}  // namespace tv::toolkit
