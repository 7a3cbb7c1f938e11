#include "app/command_line.h"

#include <langinfo.h>
#include <locale.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/cli_names.h"
#include "app/cli_options.h"
#include "app/cli_run.h"
#include "platform/host_text.h"

namespace swaptex {

int runCommandLine(const CommandLine& commandLine, std::FILE* out, std::FILE* err) {
  std::string backupRoot;
  if (!commandLine.backupDir.empty() && !backupRootOf(commandLine.backupDir, backupRoot, err)) {
    return kExitTrouble;
  }
  std::vector<Named> named;
  if (!namesOfRun(commandLine, named, err)) return kExitTrouble;
  return runNamed(commandLine, backupRoot, named, out, err);
}

int commandLineMain(int argc, char** argv) {
  setlocale(LC_ALL, "");
  const std::string codeset = nl_langinfo(CODESET);
  // Before anything is said: names, previews and messages show as the
  // locale's terminal shows its characters.
  setVisibleTextCharset(codeset);
  std::vector<std::string> arguments(argv + 1, argv + argc);
  CommandLine commandLine;
  std::string error;
  if (!parseCommandLine(arguments, codeset, commandLine, error)) {
    std::fprintf(stderr, "swaptex: %s\n%s(try 'swaptex --help')\n", error.c_str(), kUsage);
    return kExitTrouble;
  }
  if (commandLine.help || commandLine.version) {
    if (commandLine.help) {
      std::fputs(kUsage, stdout);
      std::fputs(kHelp, stdout);
    } else {
      std::fputs(kVersion, stdout);
    }
    // A failed write (a full disk, a closed pipe) is not a success.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) return kExitTrouble;
    return 0;
  }
  return runCommandLine(commandLine, stdout, stderr);
}

}  // namespace swaptex
