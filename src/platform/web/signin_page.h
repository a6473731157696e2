// The administrators' sign-in page and the short pages the web host answers with itself.
#pragma once

#include <string>
#include <string_view>

namespace tv::web {

// The sign-in form. message (plain text, may be empty) is shown above it; returnPath and
// name are kept in the form. Every value is HTML-escaped.
std::string signInPage(std::string_view message, std::string_view returnPath, std::string_view name);

// A small complete page with a heading and a line of plain text (both escaped).
std::string messagePage(std::string_view heading, std::string_view text);

// HTML-escapes &, <, >, " and '.
std::string escapeHtml(std::string_view text);

}  // namespace tv::web
