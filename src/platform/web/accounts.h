// Administrators and their passwords: salted slow hashes (libsodium's Argon2id) kept in a
// file readable by its owner only. No password is ever stored or logged in the clear.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace tv::web {

// The hash to store for a password (Argon2id, random salt, PHC string form).
std::string hashPassword(std::string_view password);
// True when password matches a stored hash (constant time; false for a malformed hash).
bool verifyPassword(std::string_view storedHash, std::string_view password);
// A new random password: 20 characters from letters and digits without look-alikes.
std::string generatePassword();
// True for an acceptable administrator name: 1-32 of letters, digits, "_", "-", ".".
bool validAdminName(std::string_view name);

// The account file: one "name:hash" line per administrator.
class AccountFile {
 public:
  // Reads path; a missing file gives no accounts. Throws std::runtime_error when the file
  // exists but cannot be read.
  static AccountFile load(const std::string& path);
  // True when name is an administrator whose password matches.
  bool check(std::string_view name, std::string_view password) const;
  // Adds or replaces an administrator's password (stored as a hash).
  void setPassword(const std::string& name, std::string_view password);
  // Writes the file atomically with mode 0600; throws std::runtime_error on failure.
  void save(const std::string& path) const;
  bool empty() const { return hashes_.empty(); }
  bool has(std::string_view name) const { return hashes_.count(std::string(name)) > 0; }
  // A short digest of name's stored hash, which changes with every new password; "" when
  // name is no administrator. A session remembers it to end when the password changes.
  std::string stamp(std::string_view name) const;

 private:
  std::map<std::string, std::string> hashes_;
};

// The current stamps of an account file, read again only when the file has changed (so a
// password changed by `tolvamer passwd` is seen by a running server). Thread-safe.
class AccountStamps {
 public:
  explicit AccountStamps(std::string path) : path_(std::move(path)) {}
  // AccountFile::stamp of the file as it is now; "" when it cannot be read.
  std::string stamp(std::string_view name);

 private:
  std::string path_;
  std::mutex mutex_;
  std::string seen_;  // identity of the file last read (inode, size, change time)
  AccountFile file_;
};

}  // namespace tv::web
