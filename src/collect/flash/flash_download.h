// The media file transfer of one capture: the settings handed to the Downloader, the size
// and address scripts, and the failure script.
#pragma once

#include <cstdint>
#include <string>

namespace tv::flash {

class FlashCollection;

// What one transfer left behind.
struct MediaDownload {
  bool succeeded = false;
  std::string fileName;      // the stored file's name ("" on failure)
  std::string physicalPath;  // where it was written ("" on failure)
  int64_t totalBytes = 0;  // the size the server announced
};

// Downloads link into the physical folder with the owner's settings and item, writing the
// size and address scripts and, on failure, the "文件下载失败" script with the reason.
// sizeKB becomes the announced size in whole KB when there is one.
MediaDownload downloadFlashFile(FlashCollection& owner, const std::string& link, const std::string& folder,
                                const std::string& referer, int64_t& sizeKB);

}  // namespace tv::flash
