// The admin pages as a host page drives them: a NewsSite (temporary databases, in-memory
// host, loopback remote site) and one request through ShowCollection with query and form.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "collect/news/news_site.h"

namespace tv::test {

using Fields = std::vector<std::pair<std::string, std::string>>;

// The host the admin pages are reached at, and the item list there (the usual referrer).
inline constexpr std::string_view kAdminHost = "admin.example";
inline constexpr std::string_view kItemListUrl = "http://admin.example/admin/Admin_ArticleGather.asp?ChannelID=1";

// One request of the host page: a new object with the connection strings, ReadNewsConfig,
// then ShowCollection. query is url-encoded; form fields are plain text; referer is the
// page the browser came from.
inline std::string showCollection(NewsSite& s, const std::string& query, const Fields& form = {},
                                  std::string_view referer = kItemListUrl) {
  s.host.newRequest();
  s.host.setQuery(query);
  for (const auto& [k, v] : form) s.host.setFormValue(k, v);
  s.host.setServerVariable("HTTP_HOST", std::string(kAdminHost));
  s.host.setServerVariable("HTTP_REFERER", std::string(referer));
  s.host.run([&] {
    news::NewsCollection nc;
    nc.ConnString = s.collectionDb;
    nc.DBConnstr = s.siteDb;
    nc.ReadNewsConfig();
    nc.ShowCollection();
  });
  return s.host.output();
}

// A column of one item row of the collection database.
inline Variant itemColumn(NewsSite& s, int32_t itemId, const std::string& column) {
  return s.collection->Execute("SELECT " + column + " FROM QX_NewsItem WHERE ItemID=" + std::to_string(itemId))->Field(0);
}

inline int64_t itemCount(NewsSite& s) {
  return toLong(s.collection->Execute("SELECT COUNT(*) FROM QX_NewsItem")->Field(0));
}

// How often needle occurs in haystack.
inline size_t occurrences(const std::string& haystack, const std::string& needle) {
  size_t n = 0;
  for (size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + needle.size())) ++n;
  return n;
}

}  // namespace tv::test
