// The picture types a remote thumbnail may be stored as.
#include "collect/common/picture_type.h"

#include <gtest/gtest.h>

namespace tv::collect {
namespace {

// pictureExtension gives the lower-cased extension of the address's path, ignoring any query or
// fragment; the cases accept jpg, jpeg, png, gif, bmp and webp and give an empty string for svg,
// pages, xml, a picture name only in a folder or the query, a final page extension and no
// extension.
TEST(PictureType, OnlyPicturesThatCarryNoScript) {
  struct Case {
    const char* name;
    const char* address;
    const char* ext;
  } cases[] = {
      {"jpg", "http://h/t/1.jpg", "jpg"},
      {"upper case", "http://h/t/1.JPEG", "jpeg"},
      {"png with a query", "http://h/t/1.png?v=2", "png"},
      {"gif with a fragment", "http://h/t/1.gif#x", "gif"},
      {"bmp", "http://h/1.bmp", "bmp"},
      {"webp", "http://h/1.webp", "webp"},
      {"svg runs script", "http://h/t/1.svg", ""},
      {"html", "http://h/t/1.html", ""},
      {"htm", "http://h/t/1.htm", ""},
      {"xml", "http://h/t/1.xml", ""},
      {"a picture name in the query only", "http://h/t/show.asp?f=1.jpg", ""},
      {"a dotted folder", "http://h/a.jpg/evil", ""},
      {"no extension", "http://h/t/picture", ""},
      {"a page named like a picture folder", "http://h/1.jpg.html", ""},
      {"empty", "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(pictureExtension(c.address), c.ext) << c.name;
}

}  // namespace
}  // namespace tv::collect
