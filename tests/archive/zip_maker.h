// Zip archives for the archive tests, written with libarchive: any entry names (also the ones
// an attacker would choose), links, and large runs of zeros produced block by block.
#pragma once

#include <archive.h>
#include <archive_entry.h>
#include <cstdint>
#include <string>
#include <vector>

namespace tv::test {

struct ZipEntry {
  ZipEntry(std::string n, std::string d = "") : name(std::move(n)), data(std::move(d)) {}
  static ZipEntry zeroes(std::string n, uint64_t count) {
    ZipEntry e(std::move(n));
    e.zeros = count;
    return e;
  }
  static ZipEntry link(std::string n, std::string target) {
    ZipEntry e(std::move(n));
    e.linkTo = std::move(target);
    return e;
  }
  std::string name;
  std::string data;          // file content
  uint64_t zeros = 0;        // instead of data: this many zero bytes
  std::string linkTo;        // a symbolic link to this target
  bool directory = false;
};

inline bool makeZip(const std::string& path, const std::vector<ZipEntry>& entries) {
  struct archive* a = archive_write_new();
  archive_write_set_format_zip(a);
  if (archive_write_open_filename(a, path.c_str()) != ARCHIVE_OK) return false;
  std::string block(1 << 20, '\0');
  for (const auto& e : entries) {
    struct archive_entry* h = archive_entry_new();
    archive_entry_set_pathname(h, e.name.c_str());
    archive_entry_set_mtime(h, 1700000000, 0);
    if (e.directory) {
      archive_entry_set_filetype(h, AE_IFDIR);
      archive_entry_set_perm(h, 0755);
    } else if (!e.linkTo.empty()) {
      archive_entry_set_filetype(h, AE_IFLNK);
      archive_entry_set_symlink(h, e.linkTo.c_str());
      archive_entry_set_perm(h, 0777);
    } else {
      archive_entry_set_filetype(h, AE_IFREG);
      archive_entry_set_perm(h, 0644);
      archive_entry_set_size(h, static_cast<la_int64_t>(e.zeros ? e.zeros : e.data.size()));
    }
    archive_write_header(a, h);
    if (e.zeros) {
      for (uint64_t left = e.zeros; left > 0;) {
        size_t n = left < block.size() ? static_cast<size_t>(left) : block.size();
        archive_write_data(a, block.data(), n);
        left -= n;
      }
    } else if (!e.data.empty()) {
      archive_write_data(a, e.data.data(), e.data.size());
    }
    archive_entry_free(h);
  }
  bool ok = archive_write_close(a) == ARCHIVE_OK;
  archive_write_free(a);
  return ok;
}

// The names and contents of a zip's regular files, in archive order.
inline std::vector<std::pair<std::string, std::string>> readZip(const std::string& path) {
  std::vector<std::pair<std::string, std::string>> out;
  struct archive* a = archive_read_new();
  archive_read_support_format_zip(a);
  if (archive_read_open_filename(a, path.c_str(), 65536) == ARCHIVE_OK) {
    struct archive_entry* e;
    while (archive_read_next_header(a, &e) == ARCHIVE_OK) {
      if (archive_entry_filetype(e) != AE_IFREG) continue;
      std::string data(static_cast<size_t>(archive_entry_size(e)), '\0');
      for (size_t got = 0; got < data.size();) {
        la_ssize_t n = archive_read_data(a, data.data() + got, data.size() - got);
        if (n <= 0) break;
        got += static_cast<size_t>(n);
      }
      out.emplace_back(archive_entry_pathname(e), data);
    }
  }
  archive_read_free(a);
  return out;
}

}  // namespace tv::test
