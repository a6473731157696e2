// ReadComeFrom: four regular-expression replacements that link the addresses of a source text.
#include "collect/flash/come_from.h"

#include "collect/flash/flash_collection.h"
#include "platform/automation/convert.h"
#include "platform/text/regexp.h"
#include "platform/text/strings.h"

namespace tv::flash {

namespace {

struct Rule {
  const char* pattern;
  const char* replacement;
};

// In this order; the patterns are kept as the source-line links have always been made.
constexpr Rule kRules[] = {
    {R"(^((http|https|ftp|rtsp|mms):(\/\/|\\\\)[A-Za-z0-9\./=\?%\-&_~`@[\]:+!]+([^<>"|'])+))",
     R"(<a target="_blank" href=$1>$1</a>)"},
    {R"(((http|https|ftp|rtsp|mms):(\/\/|\\\\)[A-Za-z0-9\./=\?%\-&_~`@[\]:+!]+([^<>"])+)$([^\[|']*))",
     R"(<a target="_blank" href=$1>$1</a>)"},
    {R"(([^>="])((http|https|ftp|rtsp|mms):(\/\/|\\\\)[A-Za-z0-9\./=\?%\-&_~`@[\]:+!]+([^<>"|'])+))",
     R"($1<a target="_blank" href=$2>$2</a>)"},
    {R"(([\s])((www|cn)[.](\w)+[.]{1,}(net|com|cn|org|cc)(((\/[\~]*|\\[\~]*)(\w)+)|[.](\w)+)*(((([?](\w)+){1}[=]*))*((\w)+){1}([\&](\w)+[\=](\w)+)*)*))",
     R"(<a target="_blank" href="http://$2">$2</a>)"},
};

}  // namespace

std::string readComeFrom(std::string_view strContent) {
  if (text::Trim(strContent).empty()) return "";
  std::string out = " " + std::string(strContent) + " ";
  for (const Rule& r : kRules) {
    try {
      out = text::RegExp(r.pattern, true, true).Replace(out, r.replacement);
    } catch (const text::RegexError&) {
      // The patterns are fixed; an engine that refuses one leaves the text as it was.
    }
  }
  return text::Trim(out);
}

std::string FlashCollection::ReadComeFrom(const Variant& strContent) const {
  if (strContent.isNull() || strContent.isEmpty()) return "";
  return readComeFrom(toTextOrEmpty(strContent));
}

}  // namespace tv::flash
