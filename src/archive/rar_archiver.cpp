// The outside RAR archiver: naming it, its argument list, running it and checking its work.
#include "archive/rar_archiver.h"

#include <cstdlib>
#include <unistd.h>

#include "platform/fs/fs.h"
#include "platform/fs/process.h"

namespace tv::archive {

// An empty rarPath gives the bare name "rar", which rarProgramAvailable then looks up in PATH. A
// text ending in "/" is taken as a folder without checking the disk, so "/opt/rar/" gives
// "/opt/rar/rar". An existing folder "/opt/rar" gets the "/" added and gives the same result.
std::string rarProgram(const std::string& rarPath) {
  if (rarPath.empty()) return "rar";
  if (rarPath.back() == '/' || fs::isDirectory(rarPath)) return rarPath + (rarPath.back() == '/' ? "" : "/") + "rar";
  return rarPath;
}

bool rarProgramAvailable(const std::string& program) {
  if (program.empty()) return false;
  // A name holding "/" is checked where it stands and is never searched in PATH. It must be a
  // regular file that this process may execute.
  if (program.find('/') != std::string::npos) return fs::isFile(program) && ::access(program.c_str(), X_OK) == 0;
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  size_t i = 0;
  // i runs up to dirs.size() inclusive, so a trailing ":" still yields one last, empty entry.
  // Every empty entry means ".". Example: "/usr/bin:" (9 chars) tries "/usr/bin/rar", then
  // "./rar", and then i becomes 10 and the loop ends.
  while (i <= dirs.size()) {
    size_t j = dirs.find(':', i);
    if (j == std::string::npos) j = dirs.size();
    std::string candidate = (j > i ? dirs.substr(i, j - i) : std::string(".")) + "/" + program;
    if (fs::isFile(candidate) && ::access(candidate.c_str(), X_OK) == 0) return true;
    i = j + 1;
  }
  return false;
}

std::vector<std::string> rarArguments(const RarPackRequest& r) {
  // The target must come after every switch and before the folder, because the archiver reads the
  // archive name first and the files to pack after it.
  std::vector<std::string> argv{r.program, "a", "-r"};
  if (r.locked) argv.push_back("-k");
  for (const char* option : {"-s", "-m3", "-df"}) argv.push_back(option);
  if (!r.commentFile.empty()) argv.push_back("-z" + r.commentFile);
  argv.push_back("-ep1");
  if (r.synchronise) argv.push_back("-as");
  argv.push_back(r.target);
  argv.push_back(r.folder);
  return argv;
}

bool runRarArchiver(const RarPackRequest& request, std::string& message) {
  if (!rarProgramAvailable(request.program)) {
    message = "RAR packing failed: the archiver " + request.program + " is not installed or not executable";
    return false;
  }
  auto process = fs::Process::start(rarArguments(request));
  if (!process) {
    message = "RAR packing failed: the archiver " + request.program + " could not be started";
    return false;
  }
  // An exit code of 0 alone is not trusted; the target file must also exist afterwards.
  int code = process->wait();
  if (code != 0) {
    message = "RAR packing failed: " + request.program + " ended with code " + std::to_string(code);
    return false;
  }
  if (!fs::isFile(request.target)) {
    message = "RAR packing failed: " + request.program + " wrote no " + request.target;
    return false;
  }
  return true;
}

}  // namespace tv::archive
