// A synthetic remote page for the toolkit benchmark: UTF-8 Chinese text, CR LF line breaks,
// a list region of links and an article body with images, scripts, frames and ad blocks.
#pragma once

#include <cstddef>
#include <string>

namespace bench {

// The markers and URL the pipelines use on the page.
inline constexpr const char* kPageUrl = "http://www.example.com/news/list/index_1.html";
inline constexpr const char* kListStart = "<div class=\"list\">";
inline constexpr const char* kListEnd = "</div><!--list end-->";
inline constexpr const char* kLinkStart = "<a href=\"";
inline constexpr const char* kLinkEnd = "\"";
inline constexpr const char* kTitleStart = "<h1 class=\"title\">";
inline constexpr const char* kTitleEnd = "</h1>";
inline constexpr const char* kBodyStart = "<div id=\"content\">";
inline constexpr const char* kBodyEnd = "</div><!--content end-->";
inline constexpr const char* kAdStart = "<!--ad begin-->";
inline constexpr const char* kAdEnd = "<!--ad end-->";

// A page of about targetBytes bytes with the given number of list links.
std::string makePage(size_t targetBytes, int links);

}  // namespace bench
