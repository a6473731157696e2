// The subcommands of the tolvamer executable; each lives in its own source file.
#pragma once

#include <string>
#include <vector>

namespace tv::app {

using CommandArgs = std::vector<std::string>;  // the arguments after the subcommand name

int runInvoke(const CommandArgs& args);   // invoke.cpp: the JSON-lines automation bridge
int runInit(const CommandArgs& args);     // init.cpp: creates a site folder
int runServe(const CommandArgs& args);    // serve.cpp: serves a site folder
int runPasswd(const CommandArgs& args);   // passwd.cpp: sets an administrator's password
int runCollect(const CommandArgs& args);  // collect.cpp: headless collection runs
int runCleanUploads(const CommandArgs& args);  // clean_uploads.cpp: removes unreferenced uploads
int runUpgrade(const CommandArgs& args);  // upgrade.cpp: brings an older site folder up to date

}  // namespace tv::app
