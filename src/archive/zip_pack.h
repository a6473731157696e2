// Packing a folder into a zip archive with libarchive: every file and subfolder below the
// folder, with names relative to it. The archive is written beside its target and put in
// place only when complete.
#pragma once

#include <string>

namespace tv::archive {

// Zip library return codes the packer reports.
namespace zipcode {
constexpr int Ok = 0;
constexpr int NothingToDo = 12;   // the folder is missing
constexpr int WriteError = 14;    // the archive could not be written
constexpr int CreateError = 15;   // the archive could not be created
constexpr int ReadError = 18;     // a file of the folder could not be read
}  // namespace zipcode

// Packs the content of folder into archivePath, replacing an existing archive unless replace
// is false (an existing one then fails with WriteError and stays as it was). Links and special
// files in the folder are left out. messages receives one line per problem. Never throws.
int zipFolder(const std::string& folder, const std::string& archivePath, std::string& messages, bool replace = true);

}  // namespace tv::archive
