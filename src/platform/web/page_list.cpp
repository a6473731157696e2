// The list of host pages and whether each can be served.
#include "platform/web/page_list.h"

#include <nlohmann/json.hpp>

#include "platform/automation/registry.h"

namespace tv::web {

std::string pageListJson(const SiteConfig& config) {
  nlohmann::json pages = nlohmann::json::array();
  for (const auto& p : config.pages)
    pages.push_back({{"path", p.path}, {"title", p.title}, {"available", isRegisteredProgID(p.progid)}});
  return nlohmann::json{{"pages", pages}}.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace tv::web
