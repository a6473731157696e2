// Administrators' passwords: only salted hashes are stored, in a file only its owner reads.
#include "platform/web/accounts.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace tv::web {
namespace {

namespace fs = std::filesystem;

TEST(Accounts, HashIsSaltedAndVerifies) {
  std::string a = hashPassword("s3cret"), b = hashPassword("s3cret");
  EXPECT_NE(a, b);  // a fresh salt each time
  EXPECT_EQ(a.find("s3cret"), std::string::npos);
  EXPECT_TRUE(verifyPassword(a, "s3cret"));
  EXPECT_FALSE(verifyPassword(a, "s3cret "));
  EXPECT_FALSE(verifyPassword("not a hash", "s3cret"));
  EXPECT_FALSE(verifyPassword("", ""));
}

TEST(Accounts, FileKeepsOnlyHashesWithOwnerOnlyRights) {
  fs::path file = fs::temp_directory_path() / ("tv_accounts_" + std::to_string(::getpid()));
  {
    std::ofstream(file) << "old";
    fs::permissions(file, fs::perms::all);
  }
  AccountFile f;
  f.setPassword("admin", "first");
  f.setPassword("editor", "second");
  f.setPassword("admin", "changed");
  f.save(file.string());

  struct stat st{};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::stringstream text;
  text << std::ifstream(file).rdbuf();
  EXPECT_EQ(text.str().find("changed"), std::string::npos);

  AccountFile back = AccountFile::load(file.string());
  EXPECT_TRUE(back.check("admin", "changed"));
  EXPECT_FALSE(back.check("admin", "first"));
  EXPECT_TRUE(back.check("editor", "second"));
  EXPECT_FALSE(back.check("nobody", "second"));
  fs::remove(file);
}

TEST(Accounts, MissingFileHasNoAccounts) {
  EXPECT_TRUE(AccountFile::load("/nonexistent/tolvamer/admins").empty());
}

TEST(Accounts, GeneratedPasswordsDiffer) {
  std::string a = generatePassword();
  EXPECT_EQ(a.size(), 20u);
  EXPECT_NE(a, generatePassword());
}

TEST(Accounts, NamesAreChecked) {
  EXPECT_TRUE(validAdminName("admin.2_x-y"));
  EXPECT_FALSE(validAdminName(""));
  EXPECT_FALSE(validAdminName("a:b"));
  EXPECT_FALSE(validAdminName("a\nb"));
  EXPECT_FALSE(validAdminName(std::string(33, 'a')));
}

}  // namespace
}  // namespace tv::web
