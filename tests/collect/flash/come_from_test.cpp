// ReadComeFrom: the source line's addresses as links.
#include "collect/flash/come_from.h"

#include <gtest/gtest.h>

namespace tv::flash {
namespace {

struct Case {
  const char* name;
  const char* text;
  const char* linked;
};

TEST(ReadComeFromTest, LinksTheAddressesOfASourceText) {
  const Case cases[] = {
      {"empty", "", ""},
      {"blank", "   ", ""},
      {"no address", "闪客帝国", "闪客帝国"},
      // The address runs to the end of the text: the second replacement takes the rest of it.
      {"address inside", "see http://host/a.swf now",
       "see <a target=\"_blank\" href=http://host/a.swf now >http://host/a.swf now </a>"},
      // The padding blank keeps the anchored first replacement from matching; the second links it.
      {"text beginning with an address", "http://host/a.swf",
       "<a target=\"_blank\" href=http://host/a.swf >http://host/a.swf </a>"},
      {"address before markup", "来自 http://host/x.html<br>",
       "来自 <a target=\"_blank\" href=http://host/x.html>http://host/x.html</a><br>"},
      {"www host", "见 www.example.com 站",
       "见<a target=\"_blank\" href=\"http://www.example.com\">www.example.com</a> 站"},
      {"cn host", "转自 cn.example.org/a",
       "转自<a target=\"_blank\" href=\"http://cn.example.org/a\">cn.example.org/a</a>"},
      {"upper-case scheme", "HTTP://HOST/A.SWF<b>", "<a target=\"_blank\" href=HTTP://HOST/A.SWF>HTTP://HOST/A.SWF</a><b>"},
      // An address right after a quote or "=" is taken for one already inside a tag.
      {"quoted address", "源：\"http://host/q\"", "源：\"http://host/q\""},
      {"address after =", "url=http://host/q<br>", "url=http://host/q<br>"},
      {"bracketed address", "[http://host/b] 转载",
       "[<a target=\"_blank\" href=http://host/b] 转载 >http://host/b] 转载 </a>"},
  };
  for (const auto& c : cases) EXPECT_EQ(readComeFrom(c.text), c.linked) << c.name;
}

}  // namespace
}  // namespace tv::flash
