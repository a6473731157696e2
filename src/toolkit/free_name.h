// Storing a file beside others without replacing any of them: a name that is taken gives way
// to a generated one, made the way AutoRename names downloads. Files of one folder may belong
// to different rows (two programs from two sites often share a file name), so a stored file
// never takes the place of one that is already there.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/fs/fs.h"

namespace tv::toolkit {

// A generated file name: year, month, day, hour, minute and second of now without leading
// zeros, a random number from 100 to 999, then ext as given (".zip"; "" for none).
std::string generatedFileName(std::string_view ext);
// The extension of a file name with its dot (".zip"), "" when the name has none.
std::string extensionOf(std::string_view name);

// Makes another name for a file whose wanted name is taken; the default is
// generatedFileName with the wanted name's extension.
using NameMaker = std::function<std::string()>;

// A name that no entry of folder (physical, ending in "/") has: name itself when free, else
// one made by `another` (or a generated one), else the stem of the last one with "_2", "_3"…
// "" when none was found.
std::string freeFileName(const std::string& folder, const std::string& name, const NameMaker& another = nullptr);

// Puts file in place as folder + name without replacing anything: when the name is taken, a
// free one as freeFileName chooses. The name used, or "" when the file could not be put in
// place (it is then left to the caller to discard).
std::string commitUnderFreeName(fs::AtomicFile& file, const std::string& folder, const std::string& name,
                                const NameMaker& another = nullptr);

// Moves the file from into folder as name, or under a free name when name is taken; never
// replaces a file. The name used, or "" when it could not be moved.
std::string moveUnderFreeName(const std::string& from, const std::string& folder, const std::string& name);

}  // namespace tv::toolkit
