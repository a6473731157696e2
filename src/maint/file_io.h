// TFileIO (Tolvamer.TFileIO): a class without automation members. It carries the two path
// helpers the archive re-packer uses; paths use "/" as the separator.
#pragma once

#include <string>
#include <string_view>

#include "platform/automation/dispatch.h"

namespace tv::maint {

class TFileIO : public AutomationObject<TFileIO> {
 public:
  static constexpr std::string_view kClassName = "TFileIO";
  static const MemberTable<TFileIO>& members();

  // The text after the last "/"; the whole path when there is none; "" when it ends with "/".
  static std::string FileNameOfPath(std::string_view path);
  // The text after the last "." of the file name, without the dot; "" when the name has no
  // dot, ends with one, or the path ends with "/".
  static std::string FileExtOfPath(std::string_view path);
};

// Registers Tolvamer.TFileIO.
void registerTFileIO();

}  // namespace tv::maint
