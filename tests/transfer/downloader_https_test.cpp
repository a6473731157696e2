// Transfers from an https server with an authority of its own: trusted only when the
// settings name that authority, and served from a port above 32767.
#include <gtest/gtest.h>

#include "platform/fs/fs.h"
#include "platform/http/http.h"
#include "support/tls_server.h"
#include "toolkit/temp_site.h"
#include "transfer/downloader.h"

namespace tv::transfer {

namespace {

class DownloaderHttpsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = http::settings();
    http::Settings s = saved_;
    s.retries = 0;
    http::setSettings(s);
    body_ = std::string(6000, 'z');
    files_.write("setup.zip", body_);
    server_.emplace(files_.path());
  }
  void TearDown() override { http::setSettings(saved_); }
  void trust(const std::string& caFile) {
    http::Settings s = http::settings();
    s.caFile = caFile;
    http::setSettings(s);
  }

  test::TempSite site_;
  test::TempFolder files_;
  std::optional<test::TlsServer> server_;
  std::string body_;
  http::Settings saved_;
};

}  // namespace

TEST_F(DownloaderHttpsTest, TheCertificateDecides) {
  ASSERT_GT(server_->port(), 32767);
  struct Row {
    const char* name;
    std::string caFile;
    int16_t code;
  } rows[] = {
      // The refusals first: they must leave the download folder empty.
      {"the system's store alone", "", kBadCertificate},
      {"another authority", server_->otherCaFile(), kBadCertificate},
      {"the server's own authority", server_->caFile(), kNoError},
  };
  for (const auto& r : rows) {
    trust(r.caFile);
    Downloader d;
    d.setUrl(server_->url("/setup.zip"));
    d.SetSaveFilePath("/down/");
    d.UnsealDown = true;
    d.InceptExt = "zip";
    d.Execute();
    EXPECT_EQ(d.ErrNumber, r.code) << r.name;
    const bool saved = d.StartDownLoad();
    EXPECT_EQ(saved, r.code == kNoError) << r.name;
    if (saved) {
      EXPECT_EQ(d.DownFileUrl, server_->url("/setup.zip")) << r.name;
      EXPECT_EQ(fs::readFile(site_.physical("down/setup.zip")).value_or(""), body_) << r.name;
    } else {
      EXPECT_NE(d.Description().find("证书未通过验证"), std::string::npos) << r.name << ": " << d.Description();
      EXPECT_TRUE(fs::list(site_.physical("down")).empty()) << r.name;
    }
  }
}

}  // namespace tv::transfer
