// The tolvamer executable: dispatches to one subcommand.
#include <iostream>
#include <string>
#include <string_view>

#include "app/classes.h"
#include "app/command_line.h"
#include "app/commands.h"
#include "platform/pagehost/allocator.h"
#include "toolkit/vbprocess.h"

namespace {

// Writes the command summary, which main sends to standard output for --help, help, -h and a
// missing command; it ends by pointing at each command's own --help.
void usage(std::ostream& out) {
  out << "usage: tolvamer <command> [arguments]\n"
         "  --version            print the version\n"
         "  invoke               drive the component with JSON lines on standard input\n"
         "  init [DIR]           create a site folder (--listen ADDR:PORT; --collection-db=CONN,\n"
         "                       --site-db=CONN: PostgreSQL databases instead of SQLite files)\n"
         "  serve [DIR]          serve a site folder (--listen ADDR:PORT instead of the configured one)\n"
         "  passwd [DIR] [NAME]  set an administrator's password\n"
         "  upgrade [DIR]        bring a site folder of an older build up to date (--dry-run: only show)\n"
         "  collect [DIR] ...    run collection items headless\n"
         "  clean-uploads DIR --channel C --module M [--upload-dir UploadPic/|UploadFile/] [--dry-run]\n"
         "                       remove uploaded files no content row mentions\n"
         "Each command explains itself with --help (tolvamer serve --help).\n";
}

}  // namespace

int main(int argc, char** argv) {
  // Called first, so the setting is in effect for every command that follows, --version included.
  tv::page::keepFreedMemory();
  // Classes are registered once, before dispatch, so each subcommand starts with all of them in
  // place.
  tv::app::registerAllClasses();
  // With no command the program acts as if given --help and exits 0.
  std::string_view cmd = argc > 1 ? argv[1] : "--help";
  // rest holds the arguments after the command word; with only the program name both ends are argv
  // + 1, so rest is empty.
  tv::app::CommandArgs rest(argv + (argc > 1 ? 2 : 1), argv + argc);
  if (cmd == "--version" || cmd == "version") {
    std::cout << "tolvamer " << tv::toolkit::kVersion << "\n";
    return 0;
  }
  if (cmd == "--help" || cmd == "help" || cmd == "-h") {
    usage(std::cout);
    return 0;
  }
  if (cmd == "invoke") return tv::app::runInvoke(rest);
  if (cmd == "init") return tv::app::runInit(rest);
  if (cmd == "serve") return tv::app::runServe(rest);
  if (cmd == "passwd") return tv::app::runPasswd(rest);
  if (cmd == "collect") return tv::app::runCollect(rest);
  if (cmd == "clean-uploads") return tv::app::runCleanUploads(rest);
  if (cmd == "upgrade") return tv::app::runUpgrade(rest);
  // An unknown command is reported with an empty command name and ends with status 2, the
  // wrong-arguments status that clean-uploads also uses.
  std::cerr << tv::app::argumentFault("", "unknown command '" + std::string(cmd) + "'");
  return 2;
}
