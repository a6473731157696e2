// Reading a schema or data script (db::runScript runs one).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tv::db {

// The statements of a script: separated by ";" at line ends (the ";" dropped), lines trimmed,
// "--" comment lines and blank lines left out; a last statement without its ";" is kept.
std::vector<std::string> splitScript(std::string_view sqlText);

}  // namespace tv::db
