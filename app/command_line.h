// The command line: `swaptex [OPTIONS] FIND REPLACE FILE...` runs the change
// engine on each host file, with the safety of the full-screen program (the
// lock, the backup first, the log, the refusals), and no full screen.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "engine/change.h"

namespace swaptex {

// How a REPLACE shorter than FIND is lengthened: blanks or zero bytes at
// its end, slashes at its start (a path stays the same path), or not at all
// (CString: each string that holds FIND moves up and ends in more NULs).
enum class Padding { None, Space, Zero, CString, Slash };

enum class TextEncoding { Utf8, Cp437, SingleByte };

struct CommandLine {
  bool help = false;
  bool version = false;
  bool restore = false;
  bool dryRun = false;
  bool verbose = false;
  bool quiet = false;
  bool escapes = false;
  CaseFolding folding = CaseFolding::Cp437;
  // What the texts become: UTF-8 as given, code-page-437 bytes, or the bytes
  // of a single-byte set (charset, as iconv names it, with the fold of its
  // bytes in foldTable).
  TextEncoding encoding = TextEncoding::Utf8;
  std::string charset;
  FoldTable foldTable = {};
  Padding padding = Padding::None;
  Bytes findText;  // as bytes, after the encoding and the escapes
  Bytes replaceText;
  std::vector<std::string> files;
  // --files0-from: the file that holds the names, NUL after each ("-" for
  // standard input); "" when the names are the FILE operands.
  std::string namesFrom;
  // -r: a directory operand stands for the files under it.
  bool recursive = false;
  // --exclude: globs for the names given and those met in a walk (the
  // last part only).
  std::vector<std::string> excludes;
  // --json: JSON Lines on out, one object a name and a summary, in place
  // of the text lines.
  bool json = false;
  // --expect N or N-M: how many occurrences each file must hold; a file
  // with another count is left untouched and fails. expectMost -1: none set.
  std::int64_t expectLeast = 0;
  std::int64_t expectMost = -1;
  // -r: hidden entries are walked too (--hidden); the ignore rules of a git
  // work tree are not honoured (--no-ignore).
  bool hidden = false;
  bool noIgnore = false;
  // --backup-dir: where backups and logs go instead of beside each file,
  // as given ("" for beside it); resolved once when the run starts, each
  // file's place under it by the file's real path.
  std::string backupDir;
};

// The directory of backups for a file (ChangeRequest::backupDirHost): the
// resolved --backup-dir followed by the file's directory, from the file's
// real path (links resolved, as chooseHostFile has it), so that every name
// of the file finds the one backup: /a/b/c.dat's is DIR/a/b/c.dat.bak. ""
// when the file has no place there: a path that is not absolute or holds
// an empty part, "." or "..", or a file inside the directory itself.
std::string backupDirectoryFor(const std::string& backupRoot, const std::string& fileHostPath);

// Exit statuses.
inline constexpr int kExitChanged = 0;
inline constexpr int kExitNoMatch = 1;
inline constexpr int kExitTrouble = 2;

// Reads the arguments (without the program's name) with getopt_long:
// options anywhere before "--" (with POSIXLY_CORRECT set in the
// environment, only before the first operand), short ones bundled (-nv),
// long ones shortened to any unambiguous prefix (--rest, --enc=cp437), a
// value after "=" or as the next argument; an option refused in getopt's
// own words, which it does not print. Each call starts getopt_long afresh.
// localeCodeset is the locale's character set
// (nl_langinfo(CODESET)): the texts arrive in it (the C locale's says
// nothing of bytes above 127, so there they are the bytes given), and a
// single-byte one is the default of --encoding. False and a message on a
// usage error.
bool parseCommandLine(const std::vector<std::string>& arguments, const std::string& localeCodeset,
                      CommandLine& commandLine, std::string& error);

// Runs what the command line asks for and returns the exit status: 0 when
// at least one change was made (or found, with --dry-run), 1 when no file
// had an occurrence, 2 when any file failed.
//
// The files are the operands in order, or the names read from namesFrom;
// with recursive, a directory among them stands for the regular files
// under it, depth first, each directory's entries in byte order of their
// names. A walk follows no link, leaves out the names that match an
// exclude glob, the program's own backups and logs (a DOS extension of BAK
// or LOG), records and temporary files, the directories of version-control
// tools, hidden entries (but with hidden) and in a git work tree what its
// ignore rules ignore (but with noIgnore), and notes each special file on
// err as left alone. A name given that matches an exclude glob is left out
// too; any other is taken, hidden or ignored as it may be. Each file is
// chosen (resolved, and checked against the files before it: one file
// changes once a run) when it is reached; the changes go to the engine's
// runChanges in batches bounded by a count of files and their size, a dry
// run's one file at a time.
//
// One line a file goes to out once its batch is back, in order (with quiet,
// only for the files that changed or, in a dry run, hold FIND); the found
// lines before it as the engine finds them, with the line and some bytes
// around each occurrence in a dry run with verbose. Messages go to err,
// and so does, when more than one file was named and not quiet, a summary
// at the end; where err is a terminal that can move its cursor, a progress
// bar (of the files, when there are several). A signal that stopped a
// change ends the program once the lines of the files before it are out.
int runCommandLine(const CommandLine& commandLine, std::FILE* out, std::FILE* err);

// The whole command-line program: parses, reports usage errors (status 2),
// --help and --version (non-zero when writing them fails), and runs.
int commandLineMain(int argc, char** argv);

}  // namespace swaptex
