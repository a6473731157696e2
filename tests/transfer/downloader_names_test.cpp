#include <gtest/gtest.h>

#include "platform/automation/error.h"
#include "platform/fs/fs.h"
#include "toolkit/temp_site.h"
#include "transfer/downloader.h"

namespace tv::transfer {

TEST(ParseUrl, Addresses) {
  struct Row {
    const char* name;
    const char* url;
    bool ftp;
    const char* server;
    int32_t connectPort;
    const char* user;
    const char* password;
    const char* path;
  } rows[] = {
      {"http", "http://host/soft/setup.zip", false, "host", 0, "", "", "/soft/setup.zip"},
      {"http port", "http://host:8080/x.zip", false, "host", 8080, "", "", "/x.zip"},
      {"short host", "http://a/b.zip?x=1", false, "a", 0, "", "", "/b.zip?x=1"},
      {"ftp anonymous", "ftp://host/dir/f.zip", true, "host", 21, "anonymous", "tolvamer@localhost", "dir/f.zip"},
      {"ftp named with port", "ftp://bob:pw@host:2121/f.zip", true, "host", 2121, "bob", "pw", "f.zip"},
      {"ftp user only", "ftp://bob@host/f.zip", true, "host", 21, "bob", "", "f.zip"},
      {"scheme case", "FTP://host/f.zip", true, "host", 21, "anonymous", "tolvamer@localhost", "f.zip"},
      {"mms", "mms://host/clip.asf", false, "host", 1775, "", "", "/clip.asf"},
  };
  for (const auto& r : rows) {
    Downloader d;
    d.ParseUrl(r.url);
    EXPECT_EQ(d.IsFtp, r.ftp) << r.name;
    EXPECT_EQ(d.Server, r.server) << r.name;
    EXPECT_EQ(d.ConnectPort, r.connectPort) << r.name;
    if (r.ftp) {
      EXPECT_EQ(d.port, r.connectPort) << r.name;
    }
    EXPECT_EQ(d.UserName, r.user) << r.name;
    EXPECT_EQ(d.PassWord, r.password) << r.name;
    EXPECT_EQ(d.FileFtpPathName, r.path) << r.name;
  }
}

TEST(ParseUrl, HostWithoutSlashRaises) {
  Downloader d;
  EXPECT_THROW(d.ParseUrl("http://host"), AutomationError);
  d.setUrl("http://host");
  EXPECT_THROW(d.Execute(), AutomationError);
  EXPECT_EQ(d.DownAddress(), "");
}

// A port is any of 1 to 65535; an address that cannot be fetched is refused before any
// request, with the reason in the message.
TEST(ParseUrl, RefusedAddressesSayWhy) {
  struct Row {
    const char* name;
    const char* url;
    int32_t port;            // ConnectPort when accepted
    const char* refusal;     // "" when accepted
  } rows[] = {
      {"port above 32767", "https://127.0.0.1:40000/x.zip", 40000, ""},
      {"highest port", "http://host:65535/x.zip", 65535, ""},
      {"https without port", "https://host/x.zip", 0, ""},
      {"ftp high port", "ftp://host:50021/x.zip", 50021, ""},
      {"port beyond 16 bits", "http://host:65536/x.zip", 0, "端口“65536”不是 1 到 65535 之间的数"},
      {"port no number", "https://host:8o/x.zip", 0, "端口“8o”不是 1 到 65535 之间的数"},
      {"negative port", "ftp://host:-21/x.zip", 0, "端口“-21”不是 1 到 65535 之间的数"},
      {"no host", "http://:8080/x.zip", 0, "地址中没有主机名"},
      {"other scheme", "gopher://host/x.zip",  0,
       "不支持“gopher://”地址，只能下载 http://、https://、ftp:// 或 mms:// 地址"},
      {"no scheme", "host/x.zip", 0, "地址须以 http://、https://、ftp:// 或 mms:// 开头"},
  };
  for (const auto& r : rows) {
    Downloader d;
    d.ParseUrl(r.url);
    EXPECT_EQ(d.AddressRefusal(), r.refusal) << r.name;
    if (*r.refusal) {
      d.setUrl(r.url);
      d.UnsealDown = true;
      d.Execute();
      EXPECT_EQ(d.ErrNumber, kRefusedAddress) << r.name;
      EXPECT_EQ(d.Description(), std::string("下载地址不能使用：") + r.refusal + "，本次下载失败！") << r.name;
      EXPECT_FALSE(d.TransferReady()) << r.name;
      EXPECT_EQ(d.DownAddress(), "") << r.name;
    } else {
      EXPECT_EQ(d.ConnectPort, r.port) << r.name;
    }
  }
}

TEST(Naming, PrefixAndSuffixCleaning) {
  struct Row {
    const char* name;
    const char* in;
    const char* prefix;
    const char* suffix;
  } rows[] = {
      {"one character", "a", "", ""},
      {"null marker", "@null", "", "@null"},
      {"spaces removed", "my file", "myfile", "myfile"},
      {"all bad characters", "*'? |,x,y", "xy", "xy"},
  };
  for (const auto& r : rows) {
    Downloader d;
    d.SetFilePrefix(r.in);
    d.SetFileSuffix(r.in);
    EXPECT_EQ(d.FilePrefix(), r.prefix) << r.name;
    EXPECT_EQ(d.FileSuffix(), r.suffix) << r.name;
  }
}

TEST(Naming, FullFilePath) {
  Downloader d;
  d.ParseUrl("http://host/soft/my'set?up.zip");
  d.SetSaveFilePath("/site/down");
  EXPECT_EQ(d.GetFullFilePath(), "/site/down/mysetup.zip");
  d.SetFilePrefix("pre_");
  EXPECT_EQ(d.GetFullFilePath(), "/site/down/mysetup.zip");  // PlusPrefix False ...
  EXPECT_EQ(d.FilePrefix(), "");                              // ... clears the prefix
  d.PlusPrefix = true;
  d.SetFilePrefix("pre_");
  d.SetFileSuffix("_x");
  d.FilterName = "SET|";
  EXPECT_EQ(d.GetFullFilePath(), "/site/down/pre_myup_x.zip");
  d.AutoRename = 2;  // as 0: the remote name
  EXPECT_EQ(d.GetFullFilePath(), "/site/down/pre_myup_x.zip");
  d.AutoRename = 1;
  std::string generated = d.GetFullFilePath();
  EXPECT_TRUE(generated.starts_with("/site/down/pre_")) << generated;
  EXPECT_TRUE(generated.ends_with("_x.zip")) << generated;
}

TEST(Naming, ARemoteNameStaysOneNameInTheFolder) {
  struct Case {
    const char* name;
    const char* url;
    const char* path;
  } cases[] = {
      {"ordinary", "http://host/soft/setup-1.2_x86.zip", "/site/down/setup-1.2_x86.zip"},
      {"Chinese", "http://host/soft/中文版.zip", "/site/down/中文版.zip"},
      {"markup", "http://host/soft/a<b c=\"d\">.zip", "/site/down/a_b c=_d__.zip"},
      {"a backslash is a folder", "http://host/soft/a\\b.zip", "/site/down/b.zip"},
      {"specials", "http://host/soft/a|b*c:d.zip", "/site/down/a_b_c_d.zip"},
      {"a control character", "http://host/soft/a\tb.zip", "/site/down/a_b.zip"},
      {"the parent folder", "http://host/soft/..", "/site/down/__"},
  };
  for (const auto& c : cases) {
    Downloader d;
    d.ParseUrl(c.url);
    d.SetSaveFilePath("/site/down");
    EXPECT_EQ(d.GetFullFilePath(), c.path) << c.name;
  }
}

TEST(Naming, Helpers) {
  Downloader d;
  d.SetFileSuffix("_x");
  EXPECT_EQ(d.AddFileSuffix("/site/soft/setup.zip"), "/site/soft/setup_x.zip");
  EXPECT_EQ(Downloader::CheckPath(" /site/down "), "/site/down/");
  EXPECT_EQ(Downloader::CheckPath("C:\\site\\down\\"), "C:\\site\\down\\");
  EXPECT_EQ(Downloader::CheckPath(""), "");
  d.SaveFile = "/site/soft/%D6%D0%CE%C4.zip";
  EXPECT_EQ(d.GenFileName(), "中文.zip");
  // The name on disk was decoded once already: a second decoding that would make a path or
  // markup of it gives the name as written.
  d.SaveFile = "/site/soft/..%2F..%2Fx.zip";
  EXPECT_EQ(d.GenFileName(), "..%2F..%2Fx.zip");
  d.SaveFile = "/site/soft/%3Cb%3E.zip";
  EXPECT_EQ(d.GenFileName(), "%3Cb%3E.zip");
  d.SaveFile = "/site/soft/%2E%2E";
  EXPECT_EQ(d.GenFileName(), "%2E%2E");
  d.ParseUrl("http://host/noext");
  EXPECT_THROW(d.GetFileEXT(), AutomationError);
  d.ParseUrl("http://host/a.b/c.Zip");
  EXPECT_EQ(d.GetFileEXT(), ".Zip");
  std::string rnd = d.GetRndFileName();
  EXPECT_TRUE(rnd.ends_with(".Zip")) << rnd;
  EXPECT_GE(rnd.size(), 4u + 5u + 3u + 4u);  // the date parts carry no leading zeros
}

TEST(URLDecode, Cases) {
  EXPECT_EQ(Downloader::URLDecode("%D6%D0%CE%C4.zip"), "中文.zip");
  EXPECT_EQ(Downloader::URLDecode("a+b%2Fc"), "a b/c");
  EXPECT_EQ(Downloader::URLDecode("%ZZ"), "%ZZ");
  EXPECT_EQ(Downloader::URLDecode("a%7fb"), "ab");
  EXPECT_EQ(Downloader::URLDecode(""), "");
}

// The transfer decodes an address of any length (its walk has no 16-bit counter).
TEST(URLDecode, LongTextIsDecoded) {
  struct Row {
    const char* name;
    size_t length;
  } rows[] = {{"AtTheLimit", 32767}, {"OneBeyond", 32768}, {"Far", 100000}};
  for (const auto& r : rows) {
    const std::string plain(r.length - 6, 'a');
    EXPECT_EQ(Downloader::URLDecode(plain + "%D6%D0"), plain + "中") << r.name;
  }
}

TEST(TypeChecks, FileTypeAndExtension) {
  struct Row {
    const char* name;
    const char* url;
    bool type;
    bool ext;  // with InceptExt "exe,zip"
  } rows[] = {
      {"zip", "http://host/soft/setup.zip", true, true},
      {"upper case", "http://host/SETUP.ZIP", true, true},
      {"script with query", "http://host/down.asp?id=3", false, false},
      {"html page", "http://host/index.htm", false, false},
      {"dot in a folder", "http://host/pack.old/file", false, false},
      {"no dot", "http://host/file", true, false},
      {"blank", "  ", false, false},
  };
  for (const auto& r : rows) {
    Downloader d;
    d.InceptExt = "exe, zip ";
    EXPECT_EQ(Downloader::CheckFileType(r.url), r.type) << r.name;
    EXPECT_EQ(d.CheckAllowedExt(r.url), r.ext) << r.name;
  }
  Downloader any;
  any.InceptExt = "";
  EXPECT_TRUE(any.CheckAllowedExt("http://host/file"));
}

TEST(CreatedPathEx, StaysInsideTheSite) {
  test::TempSite site;
  EXPECT_TRUE(Downloader::CreatedPathEx("/soft/2024/05/"));
  EXPECT_TRUE(fs::isDirectory(site.physical("soft/2024/05")));
  EXPECT_TRUE(Downloader::CreatedPathEx(site.physical("a\\b")));
  EXPECT_TRUE(fs::isDirectory(site.physical("a/b")));
  EXPECT_FALSE(Downloader::CreatedPathEx("/../outside/"));
  EXPECT_TRUE(Downloader::CreatedPathEx("/"));  // two characters or fewer
}

}  // namespace tv::transfer
