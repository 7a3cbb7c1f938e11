// The walk of -r: a directory named to the run stands for the regular files
// under it. In: the command line (its --exclude globs, --hidden and
// --no-ignore) and the directory's name as given. Out: appended to the
// run's names, depth first, each directory's entries in byte order of
// their names: a File for each regular file (its host path as found, and
// its DOS path where it has one), a Note for each special file, a Failure
// for each directory or entry that cannot be read. It follows no link, and
// leaves out the names that match an exclude glob, the program's own
// backups and logs (a DOS extension of BAK or LOG), records and temporary
// files, the directories of version-control tools (.git, .hg, .svn, .bzr,
// _darcs, CVS) and a .git file whatever the options, hidden entries (a
// name that starts with ".") but with --hidden, and in a git work tree
// what its ignore rules ignore (cli_git_rules.h) but with --no-ignore; an
// ignored directory is not entered. The directory named is walked even
// where it is hidden or ignored itself.
#pragma once

#ifndef SWAPTEX_APP_INSIDE
#error "app/cli_walk.h is private to app"
#endif

#include <string>
#include <vector>

#include "app/cli_git_rules.h"
#include "app/cli_names.h"
#include "app/command_line.h"

namespace swaptex {

// library: libgit2 for the run, shared by its walks.
void walkOperand(const CommandLine& commandLine, GitLibrary& library, const std::string& name,
                 std::vector<Named>& named);

// Whether a name (the last part of a path) matches an --exclude glob.
bool excludedByGlob(const CommandLine& commandLine, const std::string& name);

}  // namespace swaptex
