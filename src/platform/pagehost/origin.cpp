// Telling addresses of this site from those of other sites.
#include "platform/pagehost/origin.h"

#include "platform/text/strings.h"

namespace tv::page {

namespace {

std::string defaultPort(std::string_view scheme) { return scheme == "https" ? "443" : "80"; }

// "host:port" of an authority ("Host" header or the part of an address after "//").
std::string authorityOf(std::string_view authority, std::string_view scheme) {
  if (authority.empty()) return "";
  std::string a = text::LCase(authority);
  if (a.find_first_of("@ \t\\/?#") != std::string::npos) return "";  // user info or junk: not ours
  size_t close = a.rfind(']');
  size_t colon = a.rfind(':');
  if (colon == std::string::npos || (close != std::string::npos && colon < close)) return a + ":" + defaultPort(scheme);
  std::string port = a.substr(colon + 1);
  if (port.empty()) return a.substr(0, colon) + ":" + defaultPort(scheme);
  if (port.find_first_not_of("0123456789") != std::string::npos) return "";
  return a;
}

}  // namespace

std::string originOf(std::string_view url) {
  size_t sep = url.find("://");
  if (sep == std::string_view::npos) return "";
  std::string scheme = text::LCase(url.substr(0, sep));
  if (scheme != "http" && scheme != "https") return "";
  std::string_view rest = url.substr(sep + 3);
  size_t end = rest.find_first_of("/?#");
  return authorityOf(rest.substr(0, end), scheme);
}

bool isSameSite(std::string_view url, std::string_view hostHeader) {
  std::string origin = originOf(url);
  if (origin.empty()) return false;
  // A Host without a port names the default port of the scheme the browser used (a proxy
  // in front may have taken TLS off the way in).
  std::string host = authorityOf(hostHeader, text::LCase(url.substr(0, url.find("://"))));
  return !host.empty() && origin == host;
}

std::string siteReferer(const Request& request) {
  std::string referer = request.ServerVariables("HTTP_REFERER");
  return isSameSite(referer, request.ServerVariables("HTTP_HOST")) ? referer : "";
}

std::string crossSiteReason(const char* secFetchSite, const char* origin, const char* referer, std::string_view host) {
  if (secFetchSite) {
    std::string site = text::LCase(secFetchSite);
    if (site != "same-origin" && site != "none") return "Sec-Fetch-Site: " + site;
  }
  if (origin && !isSameSite(origin, host)) return std::string("Origin: ") + origin;
  if (referer && !isSameSite(referer, host)) return "a Referer of another site";
  return "";
}

bool sentFromThisSite(const Request& request) {
  const std::string fetchSite = request.ServerVariables("HTTP_SEC_FETCH_SITE");
  const std::string origin = request.ServerVariables("HTTP_ORIGIN");
  const std::string referer = request.ServerVariables("HTTP_REFERER");
  auto present = [](const std::string& v) { return v.empty() ? nullptr : v.c_str(); };
  return crossSiteReason(present(fetchSite), present(origin), present(referer), request.ServerVariables("HTTP_HOST"))
      .empty();
}

}  // namespace tv::page
