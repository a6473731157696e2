// Telling addresses of this site from those of other sites: the browser's Origin and
// Referer against the Host the request was sent to. Another scheme's default port, another
// port or another host name is another site.
#pragma once

#include <string>
#include <string_view>

#include "platform/pagehost/pagehost.h"

namespace tv::page {

// "host:port" of an http or https address, lower case, the scheme's default port written
// out; "" for anything else (another scheme, a relative or malformed address, "null").
std::string originOf(std::string_view url);

// True when url is an http(s) address on the host and port named by hostHeader (the
// request's Host header; without a port, the default port of url's scheme).
bool isSameSite(std::string_view url, std::string_view hostHeader);

// The request's Referer when it is an address of this site; "" otherwise (none, another
// site, or a javascript: or other non-web address).
std::string siteReferer(const Request& request);

// Why the browser's headers show that the request was sent by another site (another host
// or port): Sec-Fetch-Site other than "same-origin" or "none", an Origin or a Referer not
// on host (the request's Host header). "" when none of them does; a header that is absent
// (nullptr) shows nothing.
std::string crossSiteReason(const char* secFetchSite, const char* origin, const char* referer, std::string_view host);

// True when the request's headers (HTTP_SEC_FETCH_SITE, HTTP_ORIGIN, HTTP_REFERER against
// HTTP_HOST) show no other site: the check a page makes before it changes data.
bool sentFromThisSite(const Request& request);

}  // namespace tv::page
