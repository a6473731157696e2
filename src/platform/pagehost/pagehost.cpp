// The parts of the five page objects that every host shares: Request(key) lookup order,
// the Server encoders, and the per-thread object context.
#include "platform/pagehost/pagehost.h"

#include "platform/pagehost/form_data.h"

namespace tv::page {

std::string Request::Item(std::string_view key) const {
  // The query string wins over the form.
  if (HasQueryString(key)) return QueryString(key);
  if (HasForm(key)) return Form(key);
  return "";
}

std::string htmlEncode(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string Server::HTMLEncode(std::string_view text) const { return htmlEncode(text); }

std::string Server::URLEncode(std::string_view text) const { return urlEncode(text); }

namespace {
thread_local PageObjects tCurrent;
}  // namespace

const PageObjects& currentPage() { return tCurrent; }

PageScope::PageScope(PageObjects objects) : previous_(std::move(tCurrent)) {
  tCurrent = std::move(objects);
}

PageScope::~PageScope() { tCurrent = std::move(previous_); }

}  // namespace tv::page
