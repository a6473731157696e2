// TFileIO's path helpers: one scan from the end of the path, only the result is copied.
#include "maint/file_io.h"

#include "platform/automation/registry.h"

namespace tv::maint {

std::string TFileIO::FileNameOfPath(std::string_view path) {
  size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string TFileIO::FileExtOfPath(std::string_view path) {
  for (size_t i = path.size(); i > 0; --i) {
    char c = path[i - 1];
    if (c == '/') return "";
    if (c == '.') return std::string(path.substr(i));
  }
  return "";
}

const MemberTable<TFileIO>& TFileIO::members() {
  static const MemberTable<TFileIO> table;
  return table;
}

void registerTFileIO() {
  registerProgID("Tolvamer.TFileIO", [] { return std::make_shared<TFileIO>(); });
}

}  // namespace tv::maint
