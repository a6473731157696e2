// One database row kept in the Application cache as the array GetRows gives (column, row),
// and safe reads of its columns: the way items and settings of every kind are loaded.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/automation/variant.h"

namespace tv::db {
class Connection;
}
namespace tv::toolkit {
class VBProcess;
}

namespace tv::collect {

// Selects the cache entry `entry`; when it is missing or expired runs reload (which stores
// the fresh row into the selected entry); returns the entry's value (Empty when none).
Variant loadCached(toolkit::VBProcess& tk, std::string_view entry, const std::function<void()>& reload);
// Runs sql on conn and stores its first row, as an array of one row, as the value of the
// entry the toolkit has selected. A failing query or an empty result stores nothing.
void storeFirstRow(toolkit::VBProcess& tk, db::Connection& conn, std::string_view sql);

// Column c of row 0 of a cached row; Empty when the value is no array or too short.
Variant column(const Variant& row, int32_t c);
// Safe conversions for loaded values: Null, Empty and text that is no number give 0 / "".
int32_t toLongOr0(const Variant& v);
int16_t toIntegerOr0(const Variant& v);
std::string toTextOrNothing(const Variant& v);

}  // namespace tv::collect
