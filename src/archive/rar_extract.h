// RAR extraction (RAR 4, RAR 5 and self-extracting RAR programs) into a folder, on libarchive,
// with the same confinement and caps as every extraction. libarchive cannot decrypt RAR: an
// encrypted entry ends the extraction as damaged, and nothing of it stays on disk.
#pragma once

#include <string>

#include "archive/extract.h"

namespace tv::archive {

// The number of files written to folder (physical), or -1 when archive is not a readable
// RAR archive. report, when given, receives the whole outcome (caps, damage, messages).
int RarExtract(const std::string& archive, const std::string& folder, const std::string& password,
               const ExtractLimits& limits = {}, ExtractReport* report = nullptr);

}  // namespace tv::archive
