// Picture types of stored thumbnails.
#include "collect/common/picture_type.h"

#include "platform/text/strings.h"

namespace tv::collect {

std::string pictureExtension(std::string_view address) {
  // The query and fragment are cut off first, so "a/b.PNG?x=.html" gives "png". The name then
  // starts after the last / or \, so "a.b/c" has no dot and gives "".
  std::string_view name = address.substr(0, address.find_first_of("?#"));
  if (size_t slash = name.find_last_of("/\\"); slash != std::string_view::npos) name = name.substr(slash + 1);
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return "";
  const std::string ext = text::LCase(name.substr(dot + 1));
  for (const char* ok : {"gif", "jpg", "jpeg", "png", "bmp", "webp"})
    if (ext == ok) return ext;
  return "";
}

}  // namespace tv::collect
