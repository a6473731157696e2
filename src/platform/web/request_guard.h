// What the web host checks of a request before a host page runs (does it only view a
// page, did another site send it, are its values text) and the headers that keep what a
// page shows from being framed, sniffed, leaked or run as script.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/pagehost/form_data.h"

namespace tv::web {

// True for a GET or HEAD whose "action" (letter case and blanks ignored) is one of
// viewActions (lower case; "" for none): the actions whose pages only show something, as
// the pages' own dispatcher lists them. Every other request may change data.
bool isPageView(std::string_view method, std::string_view rawQuery, const std::vector<std::string>& viewActions);

// The query to return to after sign-in: rawQuery when it is a page view, else only its
// numeric ChannelID ("ChannelID=2"), or "" without one.
std::string pageViewQuery(std::string_view rawQuery, const std::vector<std::string>& viewActions);

// True when every key and value is valid UTF-8 without a NUL byte.
bool isCleanText(const page::FormData& fields);

// The headers every answer of the web host carries.
const std::vector<std::pair<std::string, std::string>>& securityHeaders();

}  // namespace tv::web
