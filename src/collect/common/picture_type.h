// The picture types a capture may store a remote thumbnail as. The stored file is served
// from the site's own address under the extension it gets, so a remote "thumbnail" named
// .html or .svg would be a page of the site that runs the remote side's script.
#pragma once

#include <string>
#include <string_view>

namespace tv::collect {

// The lower-cased extension of the address's file name (query and fragment ignored) when it
// is a picture type that cannot carry script: gif, jpg, jpeg, png, bmp, webp. "" for any
// other type (svg, html, none at all), and the thumbnail is then not stored.
std::string pictureExtension(std::string_view address);

// Why a thumbnail of another type is not stored, as the line's report gives it.
inline constexpr std::string_view kNotAPictureType = "不是可以保存的图片类型（gif、jpg、jpeg、png、bmp、webp）";

}  // namespace tv::collect
