// DownloadFlashFile: one media file through the Downloader.
#include "collect/flash/flash_download.h"

#include <memory>

#include "collect/flash/flash_collection.h"
#include "host/context.h"
#include "platform/text/strings.h"
#include "toolkit/sanitize.h"
#include "toolkit/vbprocess.h"
#include "transfer/downloader.h"

namespace tv::flash {

namespace {

// A Downloader empties the thread's Response and Server slots when it goes; the capture
// still writes its outcome afterwards, so the slots are put back.
class KeepPageObjects {
 public:
  KeepPageObjects() : response_(host::pageContext().Response), server_(host::pageContext().Server) {}
  ~KeepPageObjects() {
    host::pageContext().Response = response_;
    host::pageContext().Server = server_;
  }
  KeepPageObjects(const KeepPageObjects&) = delete;
  KeepPageObjects& operator=(const KeepPageObjects&) = delete;

 private:
  std::shared_ptr<page::Response> response_;
  std::shared_ptr<page::Server> server_;
};

}  // namespace

MediaDownload downloadFlashFile(FlashCollection& owner, const std::string& link, const std::string& folder,
                                const std::string& referer, int64_t& sizeKB) {
  MediaDownload out;
  KeepPageObjects keep;  // destroyed after the transfer, so it puts the slots back last
  std::shared_ptr<transfer::Downloader> d;
  auto& tk = owner.toolkit();
  try {
    d = std::make_shared<transfer::Downloader>();
    d->setUrl(text::Trim(link));
    d->Progress = owner.isProgress != 0;
    d->SetSaveFilePath(tk.CheckMapPath(folder, true));
    d->UnsealDown = owner.UseDownload != 0;
    d->ReferHost = referer;
    d->InceptExt = text::Replace(owner.AllowDownExt, "|", ",");
    d->SetMaxSizeKB(owner.MaxDownSize);
    d->AutoRename = owner.AutoRename;
    d->SetFilePrefix(text::Trim(owner.FilePrefix));
    d->SetFileSuffix(text::Trim(owner.FileSuffix));
    d->Execute();
    out.totalBytes = d->FileSize;
    if (out.totalBytes > 0) sizeKB = out.totalBytes / 1024;
    owner.write("<script>txt3.innerHTML=\"" + toolkit::VBProcess::FormatFileSize(static_cast<double>(out.totalBytes)) +
                "\";</script>");
    // The address comes from the remote side: no quote of it may end the script's string.
    const std::string shown = toolkit::EscapeMarkup(d->DownFileUrl);
    owner.write("<script>showaddre.innerHTML=\"<a href='" + shown + "' target='_blank'><font color='red'>" + shown +
                "</font></a>\";</script>");
    owner.flush();
    if (d->StartDownLoad()) {
      out.succeeded = true;
      out.fileName = d->GenFileName();
      out.physicalPath = d->SaveFilePathValue();
      return out;
    }
    owner.write("<script>txt1.innerHTML='文件下载失败';txt2.innerHTML='<font color=blue>" + d->Description() +
                "</font>';</script>\r\n");
    owner.flush();
  } catch (const std::exception& e) {
    owner.write("<script>txt1.innerHTML='文件下载失败';txt2.innerHTML='<font color=blue>" +
                toolkit::EscapeMarkup(e.what()) + "</font>';</script>\r\n");
    owner.flush();
  }
  return out;
}

}  // namespace tv::flash
