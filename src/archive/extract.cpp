// Archive extraction on libarchive, confined to the target folder and capped in size.
#include "archive/extract.h"

#include <archive.h>
#include <archive_entry.h>
#include <cerrno>
#include <fcntl.h>
#include <locale.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/text/charset.h"
#include "platform/text/strings.h"

namespace tv::archive {

namespace {

constexpr size_t kBlock = 64 * 1024;

struct ReaderDeleter {
  void operator()(struct archive* a) const { archive_read_free(a); }
};
using Reader = std::unique_ptr<struct archive, ReaderDeleter>;

Reader openReader(const std::string& path, const ExtractOptions& o) {
  Reader a(archive_read_new());
  if (!a) return nullptr;
  if (o.format != ArchiveFormat::Rar) archive_read_support_format_zip(a.get());
  if (o.format != ArchiveFormat::Zip) {
    archive_read_support_format_rar(a.get());
    archive_read_support_format_rar5(a.get());
  }
  if (!o.password.empty()) archive_read_add_passphrase(a.get(), o.password.c_str());
  if (archive_read_open_filename(a.get(), path.c_str(), kBlock) != ARCHIVE_OK) return nullptr;
  return a;
}

// The entry's name in UTF-8. A name stored without the archive's UTF-8 mark comes as the
// packing system's bytes: when they are no UTF-8 they are the double-byte code page's (GBK),
// which the archives this system handles are packed with.
std::string entryName(struct archive_entry* e) {
  // The UTF-8 form first: asking for the other one can spoil it when the locale cannot hold it.
  if (const char* utf8 = archive_entry_pathname_utf8(e)) {
    std::string name = utf8;
    if (text::isValidUtf8(name)) return name;
  }
  const char* raw = archive_entry_pathname(e);
  if (!raw) return "";
  if (text::isValidUtf8(raw)) return raw;
  return text::decode(raw, "GBK").value_or(raw);
}

// Entry names are read in a UTF-8 locale on this thread while the guard lives: in the
// process's plain "C" locale the reader drops every name it cannot hold in ASCII.
class Utf8Names {
 public:
  Utf8Names() : utf8_(newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0))) {
    if (utf8_) old_ = uselocale(utf8_);
  }
  ~Utf8Names() {
    if (!utf8_) return;
    uselocale(old_);
    freelocale(utf8_);
  }
  Utf8Names(const Utf8Names&) = delete;
  Utf8Names& operator=(const Utf8Names&) = delete;

 private:
  locale_t utf8_;
  locale_t old_ = static_cast<locale_t>(0);
};

std::string errorText(struct archive* a) {
  const char* s = archive_error_string(a);
  return s ? s : "unknown error";
}

// True when path is a real folder (not a link to one), creating it when missing.
bool realFolder(const std::string& path) {
  struct stat st{};
  if (::lstat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  return ::mkdir(path.c_str(), 0755) == 0 || (errno == EEXIST && ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode));
}

// Creates the folders of rel below root, refusing to pass through a link planted there.
bool makeParents(const std::string& root, const std::string& rel) {
  size_t i = 0;
  while (true) {
    size_t j = rel.find('/', i);
    if (j == std::string::npos) return true;
    if (!realFolder(root + "/" + rel.substr(0, j))) return false;
    i = j + 1;
  }
}

bool writeAll(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

class Extraction {
 public:
  Extraction(struct archive* a, std::string folder, const ExtractOptions& o, ExtractReport& r)
      : a_(a), folder_(std::move(folder)), o_(o), r_(r), buffer_(kBlock) {}

  // Handles one header; false ends the extraction (the report's status says why).
  bool entry(struct archive_entry* e) {
    EntryInfo info;
    info.name = entryName(e);
    info.size = archive_entry_size_is_set(e) ? static_cast<uint64_t>(archive_entry_size(e)) : 0;
    info.modified = archive_entry_mtime(e);
    info.isDirectory = archive_entry_filetype(e) == AE_IFDIR;
    if (o_.onEntry) o_.onEntry(info);
    if (o_.listOnly) {
      if (!info.isDirectory) ++r_.filesWritten;
      return true;
    }
    std::string rel = safeEntryPath(info.name);
    if (rel.empty()) return skip(info.name, "unsafe path");
    bool regular = archive_entry_filetype(e) == AE_IFREG && !archive_entry_hardlink(e);
    if (info.isDirectory) {
      if (o_.keepDirectories && !o_.testOnly && !o_.toMessages) {
        if (!makeParents(folder_, rel + "/")) return fail(ExtractStatus::WriteFailed, info.name, "cannot create the folder");
      }
      return true;
    }
    if (!regular) return skip(info.name, "link or special file");
    if (!o_.keepDirectories) rel = rel.substr(rel.rfind('/') + 1);
    if (o_.spaceToUnderscore)
      for (char& c : rel)
        if (c == ' ') c = '_';
    if (o_.testOnly || o_.toMessages) return readData(info.name, -1);
    std::string target = folder_ + "/" + rel;
    struct stat st{};
    bool exists = ::lstat(target.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) return skip(info.name, "a folder of that name exists");
    bool newer = !exists || info.modified > st.st_mtime;
    if (o_.freshenOnly && (!exists || !newer)) return skip(info.name, "", false);
    if (o_.updateOnly && !newer) return skip(info.name, "", false);
    if (exists && !o_.overwrite && !o_.freshenOnly && !o_.updateOnly) return skip(info.name, "", false);
    if (!makeParents(folder_, rel)) return fail(ExtractStatus::WriteFailed, info.name, "cannot create the folder");
    return writeFile(e, info.name, target);
  }

 private:
  // An unsafe entry is counted and told; a file kept by the options is neither.
  bool skip(const std::string& name, const std::string& why, bool unsafe = true) {
    if (!unsafe) return true;
    ++r_.skipped;
    r_.messages += "skipping: " + name + " (" + why + ")\r\n";
    return true;
  }

  bool fail(ExtractStatus status, const std::string& name, const std::string& why) {
    r_.status = status;
    r_.messages += "error: " + name + ": " + why + "\r\n";
    return false;
  }

  // Reads the entry's data into fd (-1: checked only, or to the messages when asked).
  bool readData(const std::string& name, int fd) {
    while (true) {
      la_ssize_t n = archive_read_data(a_, buffer_.data(), buffer_.size());
      if (n == 0) break;
      if (n < 0) return fail(ExtractStatus::Damaged, name, errorText(a_));
      if (static_cast<uint64_t>(n) > o_.limits.maxBytes - r_.bytesWritten)
        return fail(ExtractStatus::CapExceeded, name, "the archive unpacks to more than the allowed size");
      r_.bytesWritten += static_cast<uint64_t>(n);
      if (fd >= 0) {
        if (!writeAll(fd, buffer_.data(), static_cast<size_t>(n))) return fail(ExtractStatus::WriteFailed, name, "cannot write the file");
      } else if (o_.toMessages) {
        r_.messages.append(buffer_.data(), static_cast<size_t>(n));
      }
    }
    ++r_.filesWritten;
    if (o_.verbose) r_.messages += (o_.testOnly ? "    testing: " : "  extracting: ") + name + "\r\n";
    return true;
  }

  bool writeFile(struct archive_entry* e, const std::string& name, const std::string& target) {
    std::string temp = target.substr(0, target.rfind('/') + 1) + ".tvx.XXXXXX";
    int fd = ::mkstemp(temp.data());
    if (fd < 0) return fail(ExtractStatus::WriteFailed, name, "cannot create the file");
    int before = r_.filesWritten;
    bool ok = readData(name, fd);
    mode_t perm = archive_entry_perm(e) & 0755;
    if (ok) {
      ::fchmod(fd, perm ? (perm | 0600) : 0644);
      struct timespec times[2] = {{archive_entry_mtime(e), 0}, {archive_entry_mtime(e), 0}};
      ::futimens(fd, times);
    }
    if (::close(fd) != 0 && ok) ok = fail(ExtractStatus::WriteFailed, name, "cannot write the file");
    if (ok && ::rename(temp.c_str(), target.c_str()) != 0) ok = fail(ExtractStatus::WriteFailed, name, "cannot put the file in place");
    if (!ok) {
      ::unlink(temp.c_str());
      r_.filesWritten = before;
    }
    return ok;
  }

  struct archive* a_;
  std::string folder_;
  const ExtractOptions& o_;
  ExtractReport& r_;
  std::vector<char> buffer_;
};

}  // namespace

std::string safeEntryPath(const std::string& name) {
  std::string n = name;
  for (char& c : n)
    if (c == '\\') c = '/';
  if (n.empty() || n[0] == '/' || (n.size() >= 2 && n[1] == ':')) return "";
  std::string out;
  size_t i = 0;
  while (i <= n.size()) {
    size_t j = n.find('/', i);
    if (j == std::string::npos) j = n.size();
    std::string seg = n.substr(i, j - i);
    if (seg == "..") return "";
    if (!seg.empty() && seg != ".") {
      if (seg.find('\0') != std::string::npos) return "";
      if (!out.empty()) out += '/';
      out += seg;
    }
    i = j + 1;
  }
  return out;
}

ExtractReport extractArchive(const std::string& archivePath, const std::string& folder, const ExtractOptions& options) {
  ExtractReport report;
  struct stat st{};
  if (::stat(archivePath.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    report.status = ExtractStatus::NotAnArchive;
    report.messages += "error: cannot find " + archivePath + "\r\n";
    return report;
  }
  const Utf8Names names;
  Reader a = openReader(archivePath, options);
  if (!a) {
    report.status = ExtractStatus::NotAnArchive;
    report.messages += "error: " + archivePath + " is not a readable archive\r\n";
    return report;
  }
  std::string root = folder;
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  bool writes = !options.listOnly && !options.testOnly && !options.toMessages;
  if (writes && !realFolder(root)) {
    report.status = ExtractStatus::WriteFailed;
    report.messages += "error: cannot create " + root + "\r\n";
    return report;
  }
  Extraction x(a.get(), root, options, report);
  uint64_t entries = 0;
  while (true) {
    struct archive_entry* e = nullptr;
    int rc = archive_read_next_header(a.get(), &e);
    if (rc == ARCHIVE_EOF) break;
    if (rc < ARCHIVE_WARN) {
      // No first header means no reader recognised the file.
      report.status = entries == 0 ? ExtractStatus::NotAnArchive : ExtractStatus::Damaged;
      report.messages += "error: " + errorText(a.get()) + "\r\n";
      break;
    }
    if (++entries > options.limits.maxEntries) {
      report.status = ExtractStatus::CapExceeded;
      report.messages += "error: the archive holds more than the allowed number of entries\r\n";
      break;
    }
    if (!x.entry(e)) break;
  }
  return report;
}

}  // namespace tv::archive
