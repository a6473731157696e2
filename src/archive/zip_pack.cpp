// Zip packing on libarchive, streamed file by file so memory does not grow with the folder.
#include "archive/zip_pack.h"

#include <archive.h>
#include <archive_entry.h>
#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tv::archive {

namespace {

// buffer_ is allocated once at this size and reused for every file, so memory stays at one block
// however large the files are.
constexpr size_t kBlock = 64 * 1024;

// These deleters let unique_ptr free the writer and each entry on every return path, including the
// early error returns.
struct WriterDeleter {
  void operator()(struct archive* a) const { archive_write_free(a); }
};
struct EntryDeleter {
  void operator()(struct archive_entry* e) const { archive_entry_free(e); }
};

// Walks a folder depth first and writes each entry to the already opened archive a_. messages_
// refers to the caller's string, which must outlive the packer.
class Packer {
 public:
  Packer(struct archive* a, std::string& messages) : a_(a), messages_(messages), buffer_(kBlock) {}

  // Adds the content of dir (physical) under the archive prefix rel ("" or "name/").
  int addFolder(const std::string& dir, const std::string& rel) {
    // All names are read and the stream is closed before recursing, so only one directory stream
    // is open at a time, whatever the depth.
    DIR* d = ::opendir(dir.c_str());
    if (!d) {
      messages_ += "zip error: cannot read " + dir + "\r\n";
      return zipcode::ReadError;
    }
    std::vector<std::string> names;
    while (struct dirent* de = ::readdir(d)) {
      std::string n = de->d_name;
      if (n != "." && n != "..") names.push_back(std::move(n));
    }
    ::closedir(d);
    for (const auto& n : names) {
      std::string path = dir + "/" + n;
      struct stat st{};
      // lstat reports a symbolic link as a link, so it matches neither branch below and is
      // skipped, as are other special files. An entry that vanished since readdir is skipped too.
      if (::lstat(path.c_str(), &st) != 0) continue;
      int rc = zipcode::Ok;
      if (S_ISDIR(st.st_mode)) {
        // A folder's own entry is written before its content. The first failure anywhere, at any
        // depth, stops the whole walk.
        rc = header(rel + n + "/", st, AE_IFDIR);
        if (rc == zipcode::Ok) rc = addFolder(path, rel + n + "/");
      } else if (S_ISREG(st.st_mode)) {
        rc = addFile(path, rel + n, st);
      }
      if (rc != zipcode::Ok) return rc;
    }
    return zipcode::Ok;
  }

 private:
  int header(const std::string& name, const struct stat& st, unsigned type) {
    std::unique_ptr<struct archive_entry, EntryDeleter> e(archive_entry_new());
    archive_entry_set_pathname_utf8(e.get(), name.c_str());
    archive_entry_set_filetype(e.get(), type);
    // The 0755 mask keeps only these bits, so group and other write and the setuid, setgid and
    // sticky bits are dropped. For example, 0664 becomes 0644.
    archive_entry_set_perm(e.get(), st.st_mode & 0755);
    archive_entry_set_mtime(e.get(), st.st_mtime, 0);
    archive_entry_set_size(e.get(), type == AE_IFREG ? st.st_size : 0);
    // Warnings are accepted; only codes below ARCHIVE_WARN fail the entry.
    if (archive_write_header(a_, e.get()) < ARCHIVE_WARN) {
      messages_ += "zip error: " + name + ": " + archive_error_string(a_) + "\r\n";
      return zipcode::WriteError;
    }
    return zipcode::Ok;
  }

  int addFile(const std::string& path, const std::string& name, const struct stat& st) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      messages_ += "zip error: cannot open " + path + "\r\n";
      return zipcode::ReadError;
    }
    // The header is written only after the open succeeded, so an unopenable file leaves no header.
    // The size in the header comes from the earlier lstat.
    int rc = header(name, st, AE_IFREG);
    // Chunks are read until read returns 0 at end of file. Any read or write error ends the loop
    // with rc set.
    while (rc == zipcode::Ok) {
      ssize_t n = ::read(fd, buffer_.data(), buffer_.size());
      if (n == 0) break;
      if (n < 0) {
        messages_ += "zip error: cannot read " + path + "\r\n";
        rc = zipcode::ReadError;
      } else if (archive_write_data(a_, buffer_.data(), static_cast<size_t>(n)) < 0) {
        messages_ += "zip error: " + name + ": " + archive_error_string(a_) + "\r\n";
        rc = zipcode::WriteError;
      }
    }
    ::close(fd);
    return rc;
  }

  struct archive* a_;
  std::string& messages_;
  std::vector<char> buffer_;
};

// Renames the finished archive to its name; without replace an existing file keeps it.
bool putInPlace(const std::string& temp, const std::string& target, bool replace) {
  // rename replaces an existing target in one step.
  if (replace) return ::rename(temp.c_str(), target.c_str()) == 0;
  // With RENAME_NOREPLACE an existing target makes the call fail with EEXIST, which returns false
  // below and leaves the target untouched.
  if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // No no-replace rename on this file system: a hard link refuses an existing name too.
  if (::link(temp.c_str(), target.c_str()) != 0) return false;
  ::unlink(temp.c_str());
  return true;
}

}  // namespace

int zipFolder(const std::string& folder, const std::string& archivePath, std::string& messages, bool replace) {
  std::string root = folder;
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  struct stat st{};
  if (::stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    messages += "zip error: nothing to do, " + root + " is not a folder\r\n";
    return zipcode::NothingToDo;
  }
  // The temp file sits in the target's folder, so the final rename stays on one file system. When
  // archivePath has no '/', rfind's npos + 1 is 0 and the prefix is empty.
  std::string temp = archivePath.substr(0, archivePath.rfind('/') + 1) + ".tvz.XXXXXX";
  // mkstemp replaces the X's in temp itself and opens the file, so temp then holds the real name.
  int fd = ::mkstemp(temp.data());
  if (fd < 0) {
    messages += "zip error: cannot create " + archivePath + "\r\n";
    return zipcode::CreateError;
  }
  std::unique_ptr<struct archive, WriterDeleter> a(archive_write_new());
  int rc = zipcode::Ok;
  if (!a || archive_write_set_format_zip(a.get()) != ARCHIVE_OK || archive_write_open_fd(a.get(), fd) != ARCHIVE_OK) {
    messages += "zip error: cannot create " + archivePath + "\r\n";
    rc = zipcode::CreateError;
  }
  if (rc == zipcode::Ok) rc = Packer(a.get(), messages).addFolder(root, "");
  if (rc == zipcode::Ok && archive_write_close(a.get()) != ARCHIVE_OK) {
    messages += "zip error: cannot write " + archivePath + "\r\n";
    rc = zipcode::WriteError;
  }
  // The writer is freed before the descriptor it wrote to is closed.
  a.reset();
  ::fchmod(fd, 0644);
  ::close(fd);
  if (rc == zipcode::Ok && !putInPlace(temp, archivePath, replace)) {
    messages += "zip error: cannot put " + archivePath + " in place\r\n";
    rc = zipcode::WriteError;
  }
  // On any failure the partial temp file is removed. On success putInPlace has already renamed or
  // unlinked it.
  if (rc != zipcode::Ok) ::unlink(temp.c_str());
  return rc;
}

}  // namespace tv::archive
