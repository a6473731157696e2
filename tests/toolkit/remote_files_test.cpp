// Copying remote files into the site: the size limits, the statuses, a missing folder, a
// failed transfer that must not damage the file it would replace, and image localisation
// with its saved-file list.
#include <gtest/gtest.h>

#include "platform/automation/convert.h"
#include "platform/fs/fs.h"
#include "platform/http/http.h"
#include "support/fetch_settings.h"
#include "support/fixture_server.h"
#include "temp_site.h"
#include "toolkit/vbprocess.h"

namespace tv::toolkit {
namespace {

// Each test gets a temporary site holding the folder UploadPic/2005-8, a fixed site clock and a
// fixture server. Members are built in declaration order, so restoreSettings is constructed first
// and destroyed last.
class RemoteFiles : public testing::Test {
 protected:
  // The clock is fixed at 2005-08-08 09:05:34 so that generated names are predictable. The tests
  // expect them to begin with the unpadded digits 2005|8|8|9|5|34, that is "2005889534".
  RemoteFiles() {
    fs::createDirectories(site.physical("UploadPic/2005-8"));
    site.host.setClock(makeDate(2005, 8, 8, 9, 5, 34));
    http::setSettings(test::quickRetries(2));
  }
  std::string at(const std::string& rel) const { return site.physical(rel); }
  // Every served body is labelled image/jpeg; the status defaults to 200.
  void serve(const std::string& path, std::string body, int status = 200) {
    server.route(path, test::FixtureRoute{status, {{"Content-Type", "image/jpeg"}}, std::move(body)});
  }
  // The files of a folder, temporary ones included.
  std::vector<std::string> namesIn(const std::string& rel) const {
    // The listing is not filtered, so a leftover temporary file makes the count tests fail.
    std::vector<std::string> out;
    for (const auto& e : fs::list(at(rel))) out.push_back(e.name);
    return out;
  }

  test::FetchSettingsGuard restoreSettings;
  test::FixtureServer server;
  test::TempSite site;
  VBProcess vb;
};

struct SizeCase {
  const char* name;
  size_t bytes;
  bool saved;
};

class SaveRemoteFileSize : public RemoteFiles, public testing::WithParamInterface<SizeCase> {};

// MaxSize is in kilobytes, so 50 allows up to 51200 bytes inclusive, while 99 bytes falls under
// the 100-byte minimum. The rows probe both edges from each side.
TEST_P(SaveRemoteFileSize, KeepsWithinMinimumAndMaximum) {
  vb.let("MaxSize", Variant(int32_t{50}));  // kilobytes
  serve("/img/a.jpg", std::string(GetParam().bytes, 'i'));
  EXPECT_EQ(vb.SaveRemoteFile("/UploadPic/2005-8/a.jpg", server.url("/img/a.jpg")), GetParam().saved);
  EXPECT_EQ(fs::fileSize(at("UploadPic/2005-8/a.jpg")),
            GetParam().saved ? std::optional<uint64_t>(GetParam().bytes) : std::nullopt);
  // Exactly one file when saved and none when refused shows no temporary file was left behind.
  EXPECT_EQ(namesIn("UploadPic/2005-8").size(), GetParam().saved ? 1u : 0u);  // no temporary left
}

INSTANTIATE_TEST_SUITE_P(Toolkit, SaveRemoteFileSize,
                         testing::Values(SizeCase{"Body99BytesRefused", 99, false},
                                         SizeCase{"Body100BytesSaved", 100, true},
                                         SizeCase{"Body51200BytesSaved", 51200, true},
                                         SizeCase{"Body51201BytesRefused", 51201, false}),
                         [](const auto& info) { return std::string(info.param.name); });

struct StatusCase {
  const char* name;
  int status;
  bool saved;
};

class SaveRemoteFileStatus : public RemoteFiles, public testing::WithParamInterface<StatusCase> {};

// Statuses up to and including 300 are saved, while 404 and 500 are not. The target here is given
// as a physical path, unlike the site-relative "/UploadPic/..." form used elsewhere.
TEST_P(SaveRemoteFileStatus, SavesUpToStatus300) {
  serve("/img/a.jpg", std::string(200, 'i'), GetParam().status);
  EXPECT_EQ(vb.SaveRemoteFile(at("UploadPic/2005-8/a.jpg"), server.url("/img/a.jpg")), GetParam().saved);
  EXPECT_EQ(fs::exists(at("UploadPic/2005-8/a.jpg")), GetParam().saved);
}

INSTANTIATE_TEST_SUITE_P(Toolkit, SaveRemoteFileStatus,
                         testing::Values(StatusCase{"Ok", 200, true}, StatusCase{"Status300Saves", 300, true},
                                         StatusCase{"NotFound", 404, false}, StatusCase{"ServerError", 500, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The queued 503 answers the first request and the route answers the next. Two requests in total
// show exactly one repeat after the busy answer.
TEST_F(RemoteFiles, BusyServerIsAskedAgain) {
  server.queue("/img/busy.jpg", test::FixtureRoute{503, {}, std::string(300, 'e')});
  serve("/img/busy.jpg", std::string(200, 'i'));
  EXPECT_TRUE(vb.SaveRemoteFile(at("UploadPic/2005-8/a.jpg"), server.url("/img/busy.jpg")));
  EXPECT_EQ(fs::readFile(at("UploadPic/2005-8/a.jpg")), std::string(200, 'i'));
  EXPECT_EQ(server.requests().size(), 2u);
}

TEST_F(RemoteFiles, SaveRemoteFileSendsTheAddressAsReferrer) {
  serve("/img/a.jpg", std::string(100, 'i'));
  ASSERT_TRUE(vb.SaveRemoteFile("/UploadPic/2005-8/a.jpg", server.url("/img/a.jpg")));
  EXPECT_EQ(server.lastRequest("/img/a.jpg").header("Referer"), server.url("/img/a.jpg"));
}

// The missing folder is checked before any transfer: no request reaches the server and the folder
// is not created.
TEST_F(RemoteFiles, SaveRemoteFileIntoMissingFolderWritesNothing) {
  serve("/img/a.jpg", std::string(200, 'i'));
  EXPECT_FALSE(vb.SaveRemoteFile("/UploadPic/nothere/a.jpg", server.url("/img/a.jpg")));
  EXPECT_FALSE(fs::exists(at("UploadPic/nothere")));
  EXPECT_TRUE(server.requests().empty());  // no transfer for a file that cannot be kept
}

// A 4-byte body, below the 100-byte minimum, and an unserved path both fail without touching the
// existing file or leaving a temporary one. A valid 150-byte body then does replace it.
TEST_F(RemoteFiles, FailedTransferKeepsTheFileItWouldReplace) {
  site.folder.write("UploadPic/2005-8/a.jpg", "the old picture");
  serve("/img/short.jpg", "tiny");
  EXPECT_FALSE(vb.SaveRemoteFile("/UploadPic/2005-8/a.jpg", server.url("/img/short.jpg")));
  EXPECT_FALSE(vb.SaveRemoteFile("/UploadPic/2005-8/a.jpg", server.url("/img/missing.jpg")));
  EXPECT_EQ(fs::readFile(at("UploadPic/2005-8/a.jpg")), "the old picture");
  EXPECT_EQ(namesIn("UploadPic/2005-8"), std::vector<std::string>{"a.jpg"});
  serve("/img/new.jpg", std::string(150, 'n'));
  EXPECT_TRUE(vb.SaveRemoteFile("/UploadPic/2005-8/a.jpg", server.url("/img/new.jpg")));
  EXPECT_EQ(fs::readFile(at("UploadPic/2005-8/a.jpg")), std::string(150, 'n'));
}

// Timeout 300 ms and no retries make the single hanging transfer fail. Settings are restored
// before the folder listing is checked.
TEST_F(RemoteFiles, CutTransferLeavesNothing) {
  auto limits = http::settings();
  auto shortened = limits;
  shortened.totalTimeoutMs = 300;
  shortened.retries = 0;  // one cut transfer is enough to show it
  http::setSettings(shortened);
  server.route("/img/hang.jpg", test::FixtureRoute{200, {}, "", 0, true});
  EXPECT_FALSE(vb.SaveRemoteFile("/UploadPic/2005-8/a.jpg", server.url("/img/hang.jpg")));
  http::setSettings(limits);
  EXPECT_TRUE(namesIn("UploadPic/2005-8").empty());
}

// A path climbing out of the site root and an empty path are both refused.
TEST_F(RemoteFiles, SaveRemoteFileOutsideTheSiteIsRefused) {
  serve("/img/a.jpg", std::string(200, 'i'));
  EXPECT_FALSE(vb.SaveRemoteFile("../../../../../tmp/tv-escape.jpg", server.url("/img/a.jpg")));
  EXPECT_FALSE(vb.SaveRemoteFile("", server.url("/img/a.jpg")));
}

// The same image under an upper-case scheme is localised to the same file and fetched once. The
// unserved gone.gif keeps its remote address. The bilder.example.de address is left and never
// requested. Hence exactly two requests: a.jpg and gone.gif.
TEST_F(RemoteFiles, RemoteToLocalSavesNumericHostsAndLeavesOthers) {
  serve("/img/a.jpg", std::string(120, 'a'));
  std::string a = server.url("/img/a.jpg");
  std::string upper = "HTTP://" + a.substr(7);  // the same address in other letters
  std::string missing = server.url("/img/gone.gif");
  std::string german = "http://bilder.example.de/img/b.jpg";
  std::string html = "<img src=\"" + a + "\" /> <IMG SRC=\"" + upper + "\" /> <img src=\"" + german +
                     "\" /> <img src=\"" + missing + "\" />";

  std::string out = vb.RemoteToLocal(html, "../UploadPic/2005-8/");

  auto saved = namesIn("UploadPic/2005-8");
  ASSERT_EQ(saved.size(), 1u);
  const std::string& name = saved[0];
  EXPECT_EQ(name.substr(0, 10), "2005889534");
  EXPECT_EQ(name.substr(name.size() - 4), ".jpg");
  EXPECT_EQ(fs::readFile(at("UploadPic/2005-8/" + name)), std::string(120, 'a'));
  std::string local = "../UploadPic/2005-8/" + name;
  EXPECT_EQ(out, "<img src=\"" + local + "\" /> <IMG SRC=\"" + local + "\" /> <img src=\"" + german +
                     "\" /> <img src=\"" + missing + "\" />");
  // PathFileName records each saved file as "|" plus its path from "UploadPic", without the "../"
  // prefix passed in.
  EXPECT_EQ(vb.PathFileName, "|UploadPic/2005-8/" + name);
  EXPECT_EQ(server.requests().size(), 2u);  // the duplicate is fetched once, the .de host never
}

// PathFileName grows with each call that saves images and is mirrored in the AllFileName variable.
// A call that finds no images resets it to "".
TEST_F(RemoteFiles, PathFileNameAccumulatesAndResetsWithoutImages) {
  serve("/img/a.jpg", std::string(120, 'a'));
  serve("/img/b.png", std::string(130, 'b'));
  vb.RemoteToLocal("<img src=\"" + server.url("/img/a.jpg") + "\" />", "/UploadPic/2005-8/");
  std::string first = vb.PathFileName;
  vb.RemoteToLocal("<img src=\"" + server.url("/img/b.png") + "\" />", "/UploadPic/2005-8/");
  auto pieces = vb.PathFileName.substr(first.size());
  // rfind(prefix, 0) == 0 is a starts-with test.
  EXPECT_EQ(first.rfind("|UploadPic/2005-8/", 0), 0u);
  EXPECT_EQ(pieces.rfind("|UploadPic/2005-8/", 0), 0u);
  EXPECT_EQ(pieces.substr(pieces.size() - 4), ".png");
  EXPECT_EQ(toText(vb.get("AllFileName")), vb.PathFileName);

  EXPECT_EQ(vb.RemoteToLocal("no pictures here", "/UploadPic/2005-8/"), "no pictures here");
  EXPECT_EQ(vb.PathFileName, "");
}

// With no "UploadPic" in the folder argument, the whole "/pics/" is kept, leading slash included.
TEST_F(RemoteFiles, PathWithoutUploadPicIsTheWholeTail) {
  fs::createDirectories(at("pics"));
  serve("/img/a.jpg", std::string(120, 'a'));
  vb.RemoteToLocal("<img src=\"" + server.url("/img/a.jpg") + "\" />", "/pics/");
  EXPECT_EQ(vb.PathFileName.rfind("|/pics/2005889534", 0), 0u) << vb.PathFileName;
}

// A generated name is the date-time digits plus a number from 100 to 999. Taking all 900 but 537
// forces the drawing to repeat until it hits 537. The 899 existing files must keep their content,
// and the picture adds exactly one file, giving 900.
TEST_F(RemoteFiles, TakenRandomNameIsDrawnAgainNeverOverwritten) {
  // Every name of this second but one is taken; each must keep its content and the picture
  // must land under the one free name.
  for (int r = 100; r <= 999; ++r)
    if (r != 537) site.folder.write("UploadPic/2005-8/2005889534" + std::to_string(r) + ".jpg", "taken");
  serve("/img/a.jpg", std::string(120, 'a'));
  std::string out = vb.RemoteToLocal("<img src=\"" + server.url("/img/a.jpg") + "\" />", "/UploadPic/2005-8/");
  EXPECT_EQ(vb.PathFileName, "|UploadPic/2005-8/2005889534537.jpg");
  EXPECT_EQ(out, "<img src=\"/UploadPic/2005-8/2005889534537.jpg\" />");
  EXPECT_EQ(fs::readFile(at("UploadPic/2005-8/2005889534537.jpg")), std::string(120, 'a'));
  int taken = 0;
  for (const auto& e : fs::list(at("UploadPic/2005-8"))) taken += fs::readFile(e.path) == "taken";
  EXPECT_EQ(taken, 899);
  EXPECT_EQ(fs::list(at("UploadPic/2005-8")).size(), 900u);
}

// With all 900 names of the second taken, the image stays remote, nothing is recorded, and the
// folder still holds exactly the 900 files.
TEST_F(RemoteFiles, EveryNameOfTheSecondTakenLeavesTheImageRemote) {
  for (int r = 100; r <= 999; ++r)
    site.folder.write("UploadPic/2005-8/2005889534" + std::to_string(r) + ".jpg", "taken");
  serve("/img/a.jpg", std::string(120, 'a'));
  std::string html = "<img src=\"" + server.url("/img/a.jpg") + "\" />";
  EXPECT_EQ(vb.RemoteToLocal(html, "/UploadPic/2005-8/"), html);
  EXPECT_EQ(vb.PathFileName, "");
  EXPECT_EQ(fs::list(at("UploadPic/2005-8")).size(), 900u);  // no temporary left behind
}

// maxSizeKB of 1 allows 1024 bytes, so a 1025-byte image is one byte over and stays remote.
TEST_F(RemoteFiles, MaxSizeAppliesToLocalisedImages) {
  vb.maxSizeKB = 1;
  serve("/img/big.jpg", std::string(1025, 'b'));
  std::string html = "<img src=\"" + server.url("/img/big.jpg") + "\" />";
  EXPECT_EQ(vb.RemoteToLocal(html, "/UploadPic/2005-8/"), html);
  EXPECT_EQ(vb.PathFileName, "");
  EXPECT_TRUE(namesIn("UploadPic/2005-8").empty());
}

// An extension list with an unbalanced parenthesis leaves the body unchanged.
TEST_F(RemoteFiles, BrokenExtensionListLocalisesNothing) {
  vb.AllowExt = "jpg|(";
  std::string html = "<img src=\"" + server.url("/img/a.jpg") + "\" />";
  EXPECT_EQ(vb.RemoteToLocal(html, "/UploadPic/2005-8/"), html);
}

// Each file a copy fetched but did not keep is named with its reason, in order.
TEST_F(RemoteFiles, RefusedFilesSayWhy) {
  // With a 1 KB limit, 80 bytes is under the 100-byte minimum and 2000 is over 1024. The 404 fails
  // by status, and 500 bytes is kept.
  vb.let("MaxSize", Variant(int32_t{1}));  // kilobytes
  serve("/img/small.jpg", std::string(80, 's'));
  serve("/img/large.jpg", std::string(2000, 'l'));
  serve("/img/gone.jpg", std::string(500, 'g'), 404);
  serve("/img/fine.jpg", std::string(500, 'f'));
  struct Row {
    const char* name;
    std::string path;
    std::string reason;  // "" when the file is kept
  } rows[] = {
      {"too small", "/img/small.jpg", "文件太小（80 字节）"},
      {"too large", "/img/large.jpg", "文件超过 1 KB 的限制"},
      {"error status", "/img/gone.jpg", "服务器答复 404"},
      {"kept", "/img/fine.jpg", ""},
  };
  std::vector<std::pair<std::string, std::string>> expected;
  for (const auto& r : rows) {
    // Every row writes to the same x.jpg; only the kept row returns true.
    EXPECT_EQ(vb.SaveRemoteFile("/UploadPic/2005-8/x.jpg", server.url(r.path)), r.reason.empty()) << r.name;
    if (!r.reason.empty()) expected.emplace_back(server.url(r.path), r.reason);
  }
  // The same through localisation: the body keeps the refused picture's remote address.
  const std::string html = "<img src=\"" + server.url("/img/small.jpg") + "\">";
  // The refused picture stays remote, and localisation appends a fourth refusal with the same
  // reason.
  EXPECT_EQ(vb.RemoteToLocal(html, "/UploadPic/2005-8/"), html);
  expected.emplace_back(server.url("/img/small.jpg"), "文件太小（80 字节）");
  std::vector<std::pair<std::string, std::string>> got;
  // RefusedFiles holds the refusals of both entry points in the order they happened.
  for (const auto& f : vb.RefusedFiles) got.emplace_back(f.address, f.reason);
  EXPECT_EQ(got, expected);
}

}  // namespace
}  // namespace tv::toolkit
