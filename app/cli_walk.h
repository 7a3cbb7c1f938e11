// The walk of -r: a directory named to the run stands for the regular files
// under it. In: the command line (its --exclude globs) and the directory's
// name as given. Out: appended to the run's names, depth first, each
// directory's entries in byte order of their names: a File for each regular
// file (its host path as found, and its DOS path where it has one), a Note
// for each special file, a Failure for each directory or entry that cannot
// be read. It follows no link, and leaves out the names that match an
// exclude glob, the program's own backups and logs (a DOS extension of BAK
// or LOG), records and temporary files.
#pragma once

#ifndef SWAPTEX_APP_INSIDE
#error "app/cli_walk.h is private to app"
#endif

#include <string>
#include <vector>

#include "app/cli_names.h"
#include "app/command_line.h"

namespace swaptex {

void walkOperand(const CommandLine& commandLine, const std::string& name,
                 std::vector<Named>& named);

}  // namespace swaptex
