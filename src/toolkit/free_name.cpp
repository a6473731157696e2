// Names for stored files that never replace a file already in the folder.
#include "toolkit/free_name.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/automation/convert.h"

namespace tv::toolkit {

namespace {

// Generated names tried before the numbered ones: within one second 900 names can be drawn.
constexpr int kDraws = 50;
// Numbered names ("_2" … ) tried after the draws.
constexpr int kNumbered = 999;

int randomBetween(int low, int high) {
  thread_local std::mt19937 engine{std::random_device{}()};
  return std::uniform_int_distribution<int>(low, high)(engine);
}

// A name of one folder entry: no separator, not "." or "..".
bool plainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

bool taken(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

enum class Attempt { Done, Taken, Failed };

// Tries name, then the made names, then numbered ones, until `attempt` takes one.
template <class Try>
std::string firstFree(const std::string& name, const NameMaker& another, Try attempt) {
  if (!plainName(name)) return "";
  switch (attempt(name)) {
    case Attempt::Done: return name;
    case Attempt::Failed: return "";
    case Attempt::Taken: break;
  }
  std::string last = name;
  for (int draw = 0; draw < kDraws; ++draw) {
    std::string made = another ? another() : generatedFileName(extensionOf(name));
    if (!plainName(made)) break;
    last = made;
    switch (attempt(made)) {
      case Attempt::Done: return made;
      case Attempt::Failed: return "";
      case Attempt::Taken: break;
    }
  }
  const std::string ext = extensionOf(last);
  const std::string stem = last.substr(0, last.size() - ext.size());
  for (int k = 2; k <= kNumbered; ++k) {
    std::string numbered = stem + "_" + std::to_string(k) + ext;
    switch (attempt(numbered)) {
      case Attempt::Done: return numbered;
      case Attempt::Failed: return "";
      case Attempt::Taken: break;
    }
  }
  return "";
}

// Renames from to `to` unless `to` exists, where the file system allows it atomically.
Attempt renameNoReplace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return Attempt::Done;
  if (errno == EEXIST) return Attempt::Taken;
  if (errno == EINVAL || errno == ENOSYS) {
    // No no-replace rename here: a hard link refuses an existing name too.
    if (::link(from.c_str(), to.c_str()) == 0) {
      ::unlink(from.c_str());
      return Attempt::Done;
    }
    if (errno == EEXIST) return Attempt::Taken;
  }
  if (errno == EXDEV || errno == EPERM) {
    // Another file system: copied, refusing an existing target, then the source goes.
    if (fs::copyFile(from, to, false)) {
      fs::removeFile(from, true);
      return Attempt::Done;
    }
    return taken(to) ? Attempt::Taken : Attempt::Failed;
  }
  return Attempt::Failed;
}

}  // namespace

std::string generatedFileName(std::string_view ext) {
  DateParts d = dateParts(now());
  return std::to_string(d.year) + std::to_string(d.month) + std::to_string(d.day) + std::to_string(d.hour) +
         std::to_string(d.minute) + std::to_string(d.second) + std::to_string(randomBetween(100, 999)) +
         std::string(ext);
}

std::string extensionOf(std::string_view name) {
  const size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string() : std::string(name.substr(dot));
}

std::string freeFileName(const std::string& folder, const std::string& name, const NameMaker& another) {
  return firstFree(name, another, [&](const std::string& n) { return taken(folder + n) ? Attempt::Taken : Attempt::Done; });
}

std::string commitUnderFreeName(fs::AtomicFile& file, const std::string& folder, const std::string& name,
                                const NameMaker& another) {
  return firstFree(name, another, [&](const std::string& n) {
    if (file.commitAs(folder + n, false)) return Attempt::Done;
    return file.targetExisted() ? Attempt::Taken : Attempt::Failed;
  });
}

std::string moveUnderFreeName(const std::string& from, const std::string& folder, const std::string& name) {
  if (!fs::isFile(from)) return "";
  return firstFree(name, nullptr, [&](const std::string& n) { return renameNoReplace(from, folder + n); });
}

}  // namespace tv::toolkit
