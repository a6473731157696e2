// Administrators and their password hashes.
#include "platform/web/accounts.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tv::web {

namespace {

void initSodium() {
  // The static runs sodium_init once, and its initialisation is thread-safe. A failure is
  // remembered and thrown again on every later call.
  static const bool ok = sodium_init() >= 0;
  if (!ok) throw std::runtime_error("libsodium could not be initialised");
}

// A hash that takes as long as a real check, so an unknown name answers as slowly as a
// known one with a wrong password.
const std::string& decoyHash() {
  // Built on first use, so the first lookup of an unknown name also pays for one hashing.
  static const std::string h = hashPassword("decoy password that matches nothing");
  return h;
}

}  // namespace

std::string hashPassword(std::string_view password) {
  initSodium();
  char out[crypto_pwhash_STRBYTES];
  // The output is a NUL-terminated string holding the algorithm, its parameters, a random salt and
  // the hash. A failure is reported as lack of memory.
  if (crypto_pwhash_str(out, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                        crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
    throw std::runtime_error("not enough memory to hash the password");
  return out;
}

bool verifyPassword(std::string_view storedHash, std::string_view password) {
  initSodium();
  // A stored hash of STRBYTES or more could not fit with its terminator, so it is rejected before
  // being copied.
  if (storedHash.empty() || storedHash.size() >= crypto_pwhash_STRBYTES) return false;
  // The copy supplies the NUL terminator that the C API needs.
  std::string h(storedHash);
  return crypto_pwhash_str_verify(h.c_str(), password.data(), password.size()) == 0;
}

std::string generatePassword() {
  initSodium();
  static constexpr char kAlphabet[] = "abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
  std::string out;
  // randombytes_uniform gives an unbiased index. sizeof - 1 leaves out the array's terminating
  // NUL.
  for (int i = 0; i < 20; ++i) out += kAlphabet[randombytes_uniform(sizeof kAlphabet - 1)];
  return out;
}

bool validAdminName(std::string_view name) {
  // Lengths are in bytes: 1 to 32.
  if (name.empty() || name.size() > 32) return false;
  for (char c : name)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-' && c != '.') return false;
  return true;
}

AccountFile AccountFile::load(const std::string& path) {
  AccountFile f;
  std::error_code ec;
  // A missing file gives an AccountFile with no administrators.
  if (!std::filesystem::exists(path, ec)) return f;
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::string line;
  while (std::getline(in, line)) {
    // Lines ending in CRLF are accepted.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    // The first colon separates the name from the hash; lines with no colon are skipped.
    size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string name = line.substr(0, colon);
    // Lines with an invalid name are dropped silently; when a name repeats, its last line wins.
    if (validAdminName(name)) f.hashes_[name] = line.substr(colon + 1);
  }
  return f;
}

std::string AccountFile::stamp(std::string_view name) const {
  auto it = hashes_.find(std::string(name));
  if (it == hashes_.end()) return "";
  unsigned char digest[12];
  // A 12-byte BLAKE2b digest of the stored hash becomes 24 hex characters. Because each new hash
  // has a fresh salt, setting the same password again still changes the stamp.
  crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(it->second.data()),
                     it->second.size(), nullptr, 0);
  char hex[sizeof digest * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
  return hex;
}

std::string AccountStamps::stamp(std::string_view name) {
  struct stat st {};
  std::lock_guard lock(mutex_);
  // stat runs under the lock, so two threads never reload at the same time. A file that cannot be
  // stat'ed gives "".
  if (::stat(path_.c_str(), &st) != 0) return "";
  // The inode changes when save renames a new file into place; size and ctime catch changes made
  // in place.
  std::string identity = std::to_string(st.st_ino) + ":" + std::to_string(st.st_size) + ":" +
                         std::to_string(st.st_ctim.tv_sec) + "." + std::to_string(st.st_ctim.tv_nsec);
  if (identity != seen_) {
    try {
      // seen_ is updated only after a load succeeds, so a failed read leaves the old accounts and
      // is retried on the next call.
      file_ = AccountFile::load(path_);
      seen_ = identity;
    } catch (const std::exception&) {
      return "";
    }
  }
  return file_.stamp(name);
}

bool AccountFile::check(std::string_view name, std::string_view password) const {
  auto it = hashes_.find(std::string(name));
  if (it == hashes_.end()) {
    // An unknown name is checked against the decoy, which takes as long as a real check, so
    // response timing does not show whether the name exists.
    verifyPassword(decoyHash(), password);
    return false;
  }
  return verifyPassword(it->second, password);
}

void AccountFile::setPassword(const std::string& name, std::string_view password) {
  if (!validAdminName(name)) throw std::runtime_error("not a valid administrator name: " + name);
  // The change stays in memory until save is called.
  hashes_[name] = hashPassword(password);
}

void AccountFile::save(const std::string& path) const {
  std::ostringstream text;
  text << "# tolvamer administrators: name:password hash (Argon2id). Change with: tolvamer passwd\n";
  // The map keeps names sorted, so the file is written in name order.
  for (const auto& [name, hash] : hashes_) text << name << ':' << hash << '\n';
  std::string body = text.str();

  // The new text goes to a temporary file that is renamed over path, so a reader sees the old file
  // or the new one, never a partial one.
  std::string tmp = path + ".tmp";
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) throw std::runtime_error("cannot write " + tmp + ": " + std::strerror(errno));
  ::fchmod(fd, 0600);  // an older file of the same name may have had wider rights
  size_t done = 0;
  while (done < body.size()) {
    ssize_t n = ::write(fd, body.data() + done, body.size() - done);
    if (n < 0) {
      // A write interrupted by a signal is retried.
      if (errno == EINTR) continue;
      int e = errno;
      ::close(fd);
      ::unlink(tmp.c_str());
      throw std::runtime_error("cannot write " + tmp + ": " + std::strerror(e));
    }
    // write may accept fewer bytes than asked; the loop continues from where it stopped.
    done += static_cast<size_t>(n);
  }
  // fsync ensures the contents are on disk before the rename makes them visible under path.
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    ::unlink(tmp.c_str());
    throw std::runtime_error("cannot write " + tmp + ": " + std::strerror(errno));
  }
  // rename replaces path in a single step when both names are on the same file system.
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    int e = errno;
    ::unlink(tmp.c_str());
    throw std::runtime_error("cannot replace " + path + ": " + std::strerror(e));
  }
}

}  // namespace tv::web
