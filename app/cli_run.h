// The run of the command line's names. In: the command line, the names of
// the run in order (cli_names.h) and --backup-dir resolved. Out: each file
// chosen when it is reached (one file changes once a run, by whatever names
// it is given) and changed through the engine's runChanges, in batches, or
// restored; each name said in order through cli_output.h; the exit status.
#pragma once

#ifndef SWAPTEX_APP_INSIDE
#error "app/cli_run.h is private to app"
#endif

#include <cstdio>
#include <string>
#include <vector>

#include "app/cli_names.h"
#include "app/command_line.h"

namespace swaptex {

// --backup-dir resolved once, links and all, so that the engine can enter
// every directory under it without following one; false after saying why
// it cannot serve. A read-only one is refused here, before any file.
bool backupRootOf(const std::string& given, std::string& root, std::FILE* err);

// backupRoot: as backupRootOf gives it, or "" for backups beside each
// file. Returns the exit status.
int runNamed(const CommandLine& commandLine, const std::string& backupRoot,
             const std::vector<Named>& named, std::FILE* out, std::FILE* err);

}  // namespace swaptex
