// The command line: `swaptex [OPTIONS] FIND REPLACE FILE...` runs the change
// engine on each host file, with the safety of the full-screen program (the
// lock, the backup first, the log, the refusals), and no full screen.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "engine/change.h"

namespace swaptex {

enum class Padding { None, Space, Zero };

struct CommandLine {
  bool help = false;
  bool version = false;
  bool restore = false;
  bool dryRun = false;
  bool verbose = false;
  bool quiet = false;
  bool escapes = false;
  CaseFolding folding = CaseFolding::Cp437;
  bool cp437 = false;  // the texts become code-page-437 bytes
  Padding padding = Padding::None;
  Bytes findText;  // as bytes, after the encoding and the escapes
  Bytes replaceText;
  std::vector<std::string> files;
};

// Exit statuses.
inline constexpr int kExitChanged = 0;
inline constexpr int kExitNoMatch = 1;
inline constexpr int kExitTrouble = 2;

// Reads the arguments (without the program's name). localeIsUtf8 tells the
// encoding the texts arrive in (else the locale's own, converted by iconv)
// and the default of --encoding. False and a message on a usage error.
bool parseCommandLine(const std::vector<std::string>& arguments, bool localeIsUtf8,
                      CommandLine& commandLine, std::string& error);

// Runs what the command line asks for and returns the exit status: 0 when
// at least one change was made (or found, with --dry-run), 1 when no file
// had an occurrence, 2 when any file failed. One line a file goes to out;
// messages, and a progress bar where err is a terminal, go to err.
int runCommandLine(const CommandLine& commandLine, std::FILE* out, std::FILE* err);

// The whole command-line program: parses, reports usage errors (status 2),
// --help and --version (non-zero when writing them fails), and runs.
int commandLineMain(int argc, char** argv);

}  // namespace swaptex
