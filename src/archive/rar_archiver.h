// RAR packing through an outside archiver compatible with the usual rar command line (no
// Debian package writes RAR). The program is started from an argument list, never a shell.
#pragma once

#include <string>
#include <vector>

namespace tv::archive {

struct RarPackRequest {
  std::string program;      // the archiver to run (see rarProgram)
  std::string commentFile;  // archive comment file; "" adds no comment
  bool locked = true;       // -k
  bool synchronise = true;  // -as
  std::string target;       // the archive to write
  std::string folder;       // the folder whose content is packed, ending in "/"
};

// The archiver named by rarPath: a file is the program itself, a folder (or a text ending in
// "/") holds a program named "rar", and "" is "rar" looked up in PATH.
std::string rarProgram(const std::string& rarPath);
// True when the program can be run (found in PATH when it holds no "/").
bool rarProgramAvailable(const std::string& program);
// The argument list: program a -r [-k] -s -m3 -df [-z<comment>] -ep1 [-as] target folder.
std::vector<std::string> rarArguments(const RarPackRequest& request);
// Runs the archiver and waits for it. True when it ran, ended with code 0 and the target
// exists; otherwise false with a line for the log in message.
bool runRarArchiver(const RarPackRequest& request, std::string& message);

}  // namespace tv::archive
