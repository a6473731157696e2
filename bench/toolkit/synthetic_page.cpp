// Builds the synthetic page deterministically, so every engine in run.sh reads the same bytes.
#include "synthetic_page.h"

#include <string_view>

namespace bench {

namespace {

// Common Chinese characters (three UTF-8 bytes each) to draw text from.
constexpr std::string_view kHan =
    "的一是在不了有和人这中大为上个国我以要他时来用们生到作地于出就分对成会可主发年动同工也能下过子说产种面而方后多定行学法所民得经十三之进着等部度家电力里如水化高自二理起小物现实加量都两体制机当使点从业本去把性好应开它合还因由其些然前外天政四日那社义事平形相全表间样与关各重新线内数正心反你明看原又么利比或但质气第向道命此变条只没结解问意建月公无系军很情者最立代想已通并提直题党程展五果料象员革位入常文总次品式活设及管特件长求老头基资边流路级少图山统接知较将组见计别她手角期根论运农指几九区强放决西被干做必战先回则任取据处队南给色光门即保治北造百规热领七海口东导器压志世金增争济阶油思术极交受联什认六共权收证改清己美再采转更单风切打白教速花带安场身车例真务具万每目至达走积示议声报斗完类八离华名确才科张信马节话米整空元况今集温传土许步群广石记需段研界拉林律叫且究观越织装影算低持音众书布复容儿须际商非验连断深难近矿千周委素技备半办青省列习响约支般史感劳便团往酸历市克何除消构府称太准精值号率族维划选标写存候毛亲快效斯院查江型眼王按格养易置派层片始却专状育厂京识适属圆包火住调满县局照参红细引听该铁价严";

// The i-th run of n Chinese characters, varied by i.
std::string han(size_t i, size_t n) {
  // count is the number of characters in kHan, taking every one of them as exactly three UTF-8
  // bytes.
  const size_t count = kHan.size() / 3;
  std::string s;
  s.reserve(n * 3);
  for (size_t k = 0; k < n; ++k) {
    // The index depends only on i and k and is always below count, so the same i always gives the
    // same run.
    size_t c = (i * 7919 + k * 104729 + k * k) % count;
    s.append(kHan.substr(c * 3, 3));
  }
  return s;
}

}  // namespace

// Writes the head, the title between kTitleStart and kTitleEnd, the link list between kListStart
// and kListEnd, then body paragraphs until targetBytes is reached, then the closing tail.
std::string makePage(size_t targetBytes, int links) {
  std::string page;
  // Adds 4096 bytes of room beyond targetBytes, since the last paragraph and the tail can run past
  // the target.
  page.reserve(targetBytes + 4096);
  page += "<html>\r\n<head>\r\n<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">\r\n";
  page += "<title>" + han(1, 12) + "</title>\r\n";
  page += "<script type=\"text/javascript\">var pageId = 1;</script>\r\n</head>\r\n<body>\r\n";
  page += std::string(kTitleStart) + han(2, 16) + kTitleEnd + "\r\n";
  page += std::string(kListStart) + "\r\n";
  for (int i = 0; i < links; ++i) {
    std::string href;
    // Cycles through four href forms by i % 4: root-absolute path, parent-relative, same-folder
    // relative and full URL.
    switch (i % 4) {
      case 0: href = "/news/2024/05/" + std::to_string(100000 + i) + ".html"; break;
      case 1: href = "../show/" + std::to_string(100000 + i) + ".html"; break;
      case 2: href = "article_" + std::to_string(100000 + i) + ".html"; break;
      default: href = "http://www.example.com/a/" + std::to_string(100000 + i) + ".html"; break;
    }
    page += " <li><a href=\"" + href + "\" target=\"_blank\">" + han(static_cast<size_t>(i), 14) +
            "</a> <span>2024-05-01</span></li>\r\n";
  }
  page += std::string(kListEnd) + "\r\n";
  page += std::string(kBodyStart) + "\r\n";
  // The tail is built first so the loop can count it before deciding whether to add another
  // paragraph.
  const std::string tail = std::string(kBodyEnd) + "\r\n</body>\r\n</html>\r\n";
  // Stops as soon as page plus tail reaches targetBytes, so the page ends at or just past the
  // target; if the head alone already reaches it, no paragraph is added.
  for (size_t p = 0; page.size() + tail.size() < targetBytes; ++p) {
    page += "<p>" + han(p + 3, 60) + "</p>\r\n";
    // Paragraph 0 gets all four extras (image, script, iframe, ad block), since 0 is a multiple of
    // 5, 20, 30 and 25.
    if (p % 5 == 0) page += "<p align=center><img src=\"/uploads/2024/pic" + std::to_string(p) + ".jpg\" border=0></p>\r\n";
    if (p % 20 == 0) page += "<script language=javascript>document.write('" + han(p, 4) + "');</script>\r\n";
    if (p % 30 == 0) page += "<iframe src=\"/ad/" + std::to_string(p) + ".html\" width=1 height=1></iframe>\r\n";
    if (p % 25 == 0) page += std::string(kAdStart) + "<a href=\"http://ads.example.com/x\">" + han(p, 6) + "</a>" + kAdEnd + "\r\n";
  }
  page += tail;
  return page;
}

}  // namespace bench
