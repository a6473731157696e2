#include <gtest/gtest.h>

#include "platform/automation/convert.h"
#include "platform/automation/registry.h"
#include "transfer/downloader.h"

namespace tv::transfer {

TEST(DownloaderByName, MembersAndDefaults) {
  registerDownloader();
  auto d = CreateObject("Tolvamer.Downloader");
  EXPECT_EQ(toText(d->get("Version")), "1.1.1282");
  d->let("url", Variant(" http://host/%D6%D0.zip "));
  EXPECT_EQ(toText(d->get("URL")), "http://host/中.zip");
  d->let("MaxSize", Variant(int32_t{500}));
  d->let("ErrNumber", Variant(int16_t{2}));
  EXPECT_EQ(toText(d->get("Description")), "文件大小超过了500KB 的限制！");
  d->let("SaveFilePath", Variant("/down"));
  d->let("SaveFile", Variant(" /down/a.zip "));
  EXPECT_EQ(toText(d->get("SaveFilePath")), "/down/a.zip");
  EXPECT_EQ(toLong(d->get("FileSize")), 0);
  EXPECT_EQ(toText(d->call("GetHeader")), "0");  // nothing ready
  EXPECT_EQ(toText(d->call("GetFileName")), "");
  EXPECT_FALSE(toBool(d->call("StartDownLoad")));
  EXPECT_EQ(toText(d->call("CheckPath", {Variant("x")})), "x/");
  EXPECT_THROW(d->call("NoSuchMember"), AutomationError);
}

TEST(DownloaderByName, FileSizeSaturates) {
  Downloader d;
  d.FileSize = 5'000'000'000;
  EXPECT_EQ(d.FileSizeLong(), 2147483647);
}

}  // namespace tv::transfer
