#include "app/cli_names.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "app/cli_walk.h"
#include "platform/disk/host_files.h"
#include "platform/host_text.h"

namespace swaptex {

Named saidOf(Named::Kind kind, const std::string& name, const std::string& why) {
  Named named;
  named.kind = kind;
  named.name = name;
  named.why = why;
  return named;
}

namespace {

// The names, each followed by a NUL (the last one may lack it), in the
// file from or, for "-", on standard input. False with the reason when it
// cannot be read.
bool readNames(const std::string& from, std::string& text, std::string& why) {
  const DiskError failure =
      from == "-" ? readWholeStandardInput(text) : readWholeHostFile(from, text);
  if (failure.failed()) why = std::strerror(failure.hostError);
  return !failure.failed();
}

// The last part of a path as given ("" for "/", "." and "..", which name
// no entry that --exclude could mean).
std::string lastPartOf(std::string path) {
  while (path.ends_with('/')) path.pop_back();
  // Without a slash, npos + 1 is 0: the whole name.
  std::string part = path.substr(path.rfind('/') + 1);
  return part == "." || part == ".." ? "" : part;
}

}  // namespace

bool namesOfRun(const CommandLine& commandLine, std::vector<Named>& named, std::FILE* err) {
  std::vector<std::string> given = commandLine.files;
  if (!commandLine.namesFrom.empty()) {
    std::string text;
    std::string why;
    if (!readNames(commandLine.namesFrom, text, why)) {
      std::fprintf(err, "swaptex: cannot read the names in %s: %s\n",
                   visibleText(commandLine.namesFrom).c_str(), why.c_str());
      return false;
    }
    given.clear();
    for (std::size_t from = 0; from < text.size();) {
      const std::size_t end = std::min(text.find('\0', from), text.size());
      given.push_back(text.substr(from, end - from));
      from = end + 1;
    }
  }
  GitLibrary library;
  for (std::size_t at = 0; at < given.size(); ++at) {
    const std::string& name = given[at];
    if (name.empty()) {
      named.push_back(saidOf(Named::Kind::Failure,
                             commandLine.namesFrom + ":" + std::to_string(at + 1),
                             "an empty file name"));
      continue;
    }
    // As grep's: a name given is left out as a walk's would be.
    if (const std::string part = lastPartOf(name);
        !part.empty() && excludedByGlob(commandLine, part)) {
      continue;
    }
    HostFileStatus status;
    if (hostFileStatus(name, status).failed() || status.kind != EntryKind::Directory) {
      named.push_back(saidOf(Named::Kind::File, name, ""));
      continue;
    }
    if (!commandLine.recursive) {
      named.push_back(
          saidOf(Named::Kind::Failure, name, "a directory; -r changes the files under it"));
      continue;
    }
    walkOperand(commandLine, library, name, named);
  }
  return true;
}

}  // namespace swaptex
