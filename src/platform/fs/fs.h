// File services the toolkit, the transfer, the archive and the maintenance classes work through:
// existence, folders, deletion, moves, copies, listings, wildcard lookups, sizes and times,
// and whole-file writes that never leave half a file behind.
// Paths are plain physical paths ("/" separator). Nothing here decides which paths are
// allowed; callers map and check site paths first. No function throws.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tv::fs {

// One entry of a folder.
struct Entry {
  std::string name;          // the name inside its folder
  std::string path;          // folder + "/" + name
  bool isDirectory = false;
  bool readOnly = false;     // the owner may not write it
  uint64_t size = 0;         // bytes; 0 for a folder
  std::timespec written{};   // last write
  std::timespec accessed{};  // last access
  std::timespec created{};   // birth time where the file system keeps it, else the change time
};

// True when a file or folder exists at path.
bool exists(const std::string& path);
bool isDirectory(const std::string& path);
bool isFile(const std::string& path);

// The entry of one path (no wildcards), nullopt when it does not exist.
std::optional<Entry> stat(const std::string& path);
// The size of a file in bytes, nullopt when it does not exist or is a folder.
std::optional<uint64_t> fileSize(const std::string& path);

// Creates one folder; true when it exists afterwards.
bool createDirectory(const std::string& path);
// Creates a folder and every missing folder above it; true when it exists afterwards.
bool createDirectories(const std::string& path);

// Deletes one file. Without force a read-only file (no write permission) is refused.
bool removeFile(const std::string& path, bool force = true);
// Deletes a folder and everything in it. Without force, a read-only item anywhere in it
// refuses the deletion before anything is deleted.
bool removeTree(const std::string& path, bool force = true);

// Moves (renames) a file or folder. Refused when the target exists; across file systems the
// content is copied and the source removed.
bool move(const std::string& from, const std::string& to);
// Copies one file; refused when the target exists and overwrite is false. The target is
// written in full or not at all.
bool copyFile(const std::string& from, const std::string& to, bool overwrite = true);

// The folder's entries without "." and "..", sorted by name; empty when the folder is missing.
std::vector<Entry> list(const std::string& folder);

// Wildcard matching as the pages' file lookups expect it: "*" any run of
// characters, "?" one character, every other character literal (so "[" is not special);
// ASCII letters match without regard to case. "*.*" matches every name and a pattern ending
// in "." matches names without a dot ("*." finds the extensionless names).
bool matchWildcard(std::string_view pattern, std::string_view name);
// True when the text holds "*" or "?".
bool hasWildcard(std::string_view text);
// Entries that a path whose last part may hold wildcards names ("/a/b/*.jpg"), sorted by
// name. A path without wildcards names at most itself. Wildcards in folder parts match
// nothing.
std::vector<Entry> find(const std::string& pathPattern);
// The first entry find() gives, nullopt when nothing matches.
std::optional<Entry> findFirst(const std::string& pathPattern);

// The text after the last "/" (the whole text when there is none).
std::string fileNameOf(std::string_view path);
// The text up to and including the last "/" ("" when there is none).
std::string folderOf(std::string_view path);

// Reads a whole file; nullopt when it cannot be read.
std::optional<std::string> readFile(const std::string& path);

// Writes a file through a temporary file in the same folder that is renamed over the target
// when complete, so readers see the old file or the whole new one, never a part. The folder
// must exist. Dropping an uncommitted writer removes the temporary file.
class AtomicFile {
 public:
  AtomicFile() = default;
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  // Creates the temporary file beside path; false when the folder is missing or not writable.
  bool open(const std::string& path);
  // Appends bytes; false on a write error (the writer then refuses to commit).
  bool write(std::string_view bytes);
  // Puts the file in place. replace false refuses an existing target (and keeps the
  // temporary file, so commit may be tried again with another path). False on failure.
  bool commit(bool replace = true);
  // Like commit, to another target in the same folder.
  bool commitAs(const std::string& path, bool replace);
  // Drops the temporary file.
  void discard();
  // The path of the temporary file while one is open ("" otherwise).
  const std::string& tempPath() const { return temp_; }
  // True when the last failed commit failed because the target existed.
  bool targetExisted() const { return targetExisted_; }

 private:
  std::string target_;
  std::string temp_;
  // Written bytes are handed to the disk in runs of this size while the file grows.
  static constexpr uint64_t kFlushEvery = 8u << 20;
  int fd_ = -1;
  uint64_t written_ = 0;       // bytes written to the temporary file
  uint64_t flushStarted_ = 0;  // of them, bytes already handed to the disk
  bool failed_ = false;
  bool targetExisted_ = false;
};

// Removes, below folder, the temporary files of writers that stopped (a killed process):
// AtomicFile's ".~name.XXXXXX", and ".tvz.XXXXXX" / ".tvx.XXXXXX" of archives being packed or
// unpacked — those not written to for minAgeSeconds, so a live writer of another process
// keeps its own. Links are neither followed nor removed. Returns how many went; an
// unreadable folder is skipped.
int removeStaleTempFiles(const std::string& folder, int64_t minAgeSeconds);


// Writes a whole file through AtomicFile; false when any step fails (the old file then stays).
bool writeFileAtomic(const std::string& path, std::string_view bytes, bool replace = true);

}  // namespace tv::fs
