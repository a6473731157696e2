// Addresses of this site and of other sites.
#include "platform/pagehost/origin.h"

#include <gtest/gtest.h>

namespace tv::page {
namespace {

TEST(IsSameSite, HostAndPortMustMatch) {
  struct Row {
    const char* name;
    const char* url;
    const char* host;
    bool same;
  } rows[] = {
      {"SamePage", "http://127.0.0.1:8080/admin/Admin_ArticleGather.asp?ChannelID=1", "127.0.0.1:8080", true},
      {"HostLetterCase", "http://Example.COM/admin/", "example.com", true},
      {"DefaultPortWrittenOut", "http://example.com:80/x", "example.com", true},
      {"TlsProxyInFront", "https://example.com/x", "example.com", true},
      {"IPv6", "http://[::1]:8080/x", "[::1]:8080", true},
      {"OtherPort", "http://127.0.0.1:9090/", "127.0.0.1:8080", false},
      {"OtherHost", "http://evil.example/x", "127.0.0.1:8080", false},
      {"HostAsUserInfo", "http://127.0.0.1:8080@evil.example/", "127.0.0.1:8080", false},
      {"SchemeRelative", "//127.0.0.1:8080/admin/", "127.0.0.1:8080", false},
      {"Javascript", "javascript:alert(1)//127.0.0.1:8080", "127.0.0.1:8080", false},
      {"Null", "null", "127.0.0.1:8080", false},
      {"Empty", "", "127.0.0.1:8080", false},
      {"NoHostHeader", "http://127.0.0.1:8080/", "", false},
  };
  for (const auto& r : rows) EXPECT_EQ(isSameSite(r.url, r.host), r.same) << r.name;
}

}  // namespace
}  // namespace tv::page
