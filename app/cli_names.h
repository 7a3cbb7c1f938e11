// The names of a run, in the order the run takes them: the FILE operands or
// the names --files0-from reads, but those whose last part matches an
// --exclude glob, each directory among them walked with -r (cli_walk.h).
// In: the command line. Out: one Named a name, a file to change or what is
// said of the name instead, in its place among the rest.
#pragma once

#ifndef SWAPTEX_APP_INSIDE
#error "app/cli_names.h is private to app"
#endif

#include <cstdio>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "platform/bytes.h"

namespace swaptex {

// One name of the run, in the order the run takes them: a file to change,
// or what is said of a name instead (a note, or a failure).
struct Named {
  enum class Kind { File, Note, Failure };
  Kind kind = Kind::File;
  std::string name;  // as given, or as the walk made it; shown escaped
  std::string why;   // what is said of a note or failure
  // Found by a walk: the host path, taken as it is (no link followed), and
  // the DOS path when it could be made.
  std::string hostPath;
  Bytes dosPath;
};

// A name with what is said of it (or, for a File, nothing yet).
Named saidOf(Named::Kind kind, const std::string& name, const std::string& why);

// The names of the run in order: the operands or the names read, each
// directory walked when recursive, else said to be a directory. False
// after saying on err why the names cannot be read.
bool namesOfRun(const CommandLine& commandLine, std::vector<Named>& named, std::FILE* err);

}  // namespace swaptex
