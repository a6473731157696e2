// Where a run keeps its list of links between its requests. By default that is the temporary
// list file beside the admin page; servers that share no admin folder keep it in a store they
// all reach instead (the web host and `tolvamer collect` set one up with a Redis store).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tv::collect {

class RunListStore {
 public:
  virtual ~RunListStore() = default;
  // Keeps the list text of kind's item, replacing an earlier one. Throws on failure.
  virtual void save(std::string_view kind, int32_t itemId, std::string_view text) = 0;
  // The list text; nullopt when there is none. Throws when the store cannot be reached.
  virtual std::optional<std::string> load(std::string_view kind, int32_t itemId) = 0;
  // Drops the list (nothing when there is none).
  virtual void remove(std::string_view kind, int32_t itemId) = 0;
};

// The store of this process; null (the default) keeps the lists in files.
void setRunListStore(std::shared_ptr<RunListStore> store);
std::shared_ptr<RunListStore> runListStore();

}  // namespace tv::collect
