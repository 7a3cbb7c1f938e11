#include "app/cli_walk.h"

#include <fnmatch.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <utility>

#include "engine/change.h"
#include "platform/disk/disk.h"
#include "platform/disk/host_files.h"

namespace swaptex {

namespace {

// The entries of the program's own runs that a walk never takes as files:
// the records of changes under way and the temporary files.
bool isWorkingFileName(std::string_view name) {
  return name.starts_with(".swaptex-unfinished-") ||
         (name.starts_with(".swaptex-") && name.ends_with(".tmp"));
}

// The directories of version-control tools, whose files are the tools' own:
// a walk never enters one, whatever the options say.
bool isVersionControlDirectory(std::string_view name) {
  for (const std::string_view tool : {".git", ".hg", ".svn", ".bzr", "_darcs", "CVS"}) {
    if (name == tool) return true;
  }
  return false;
}

// What a walk of one operand goes by.
struct Walk {
  const CommandLine& commandLine;
  GitLibrary& library;
  std::vector<Named>& named;
};

// The regular files under an open directory, depth first in byte order of
// the names, as Named entries; hostDirectory is its real path, shown its
// name as the user sees it, rules the ignore rules its entries go by. Each
// subdirectory is opened from its parent, so that no link is followed, not
// even one put at a name since it was listed.
void walkDirectory(Walk& walk, const HostDirectory& directory, const std::string& hostDirectory,
                   const std::string& shown, const GitRules& inherited, bool top) {
  const CommandLine& commandLine = walk.commandLine;
  const auto fail = [&](const std::string& name, const std::string& why) {
    walk.named.push_back(saidOf(Named::Kind::Failure, name, why));
  };
  std::vector<std::string> names;
  const DiskError readFailure = namesInHostDirectory(directory, names);
  std::sort(names.begin(), names.end());
  // A repository of its own below the walk's top (a nested one, a
  // submodule) has its own rules for its tree, as git has it.
  GitRules own;
  const GitRules* rules = &inherited;
  if (!top && !commandLine.noIgnore && std::binary_search(names.begin(), names.end(), ".git")) {
    own = gitRulesOfTop(walk.library, hostDirectory);
    if (own.repository != nullptr) rules = &own;
  }
  const std::string prefix = shown.ends_with('/') ? shown : shown + "/";
  const std::string hostPrefix = hostDirectory.ends_with('/') ? hostDirectory : hostDirectory + "/";
  for (const std::string& name : names) {
    if (isWorkingFileName(name) || excludedByGlob(commandLine, name)) continue;
    if (name.starts_with('.') && !commandLine.hidden) continue;
    // A .git file is a work tree's or a submodule's link to its repository.
    if (name == ".git") continue;
    EntryKind kind = EntryKind::None;
    if (const DiskError failure = hostEntryKindIn(directory, name, kind); failure.failed()) {
      if (failure.hostError != ENOENT) fail(prefix + name, std::strerror(failure.hostError));
      continue;
    }
    if (kind == EntryKind::Link) continue;
    if (kind == EntryKind::Directory && isVersionControlDirectory(name)) continue;
    if (ignoredByGit(*rules, hostPrefix + name, kind == EntryKind::Directory)) continue;
    if (kind == EntryKind::Directory) {
      HostDirectory subdirectory;
      if (const DiskError failure = openHostSubdirectory(directory, name, subdirectory);
          failure.failed()) {
        fail(prefix + name, failure.hostError == ELOOP ? "it is a link now; left alone"
                                                       : std::strerror(failure.hostError));
        continue;
      }
      walkDirectory(walk, subdirectory, hostPrefix + name, prefix + name, *rules, false);
      closeHostDirectory(subdirectory);
      continue;
    }
    if (kind != EntryKind::RegularFile) {
      walk.named.push_back(
          saidOf(Named::Kind::Note, prefix + name, "not a regular file; left alone"));
      continue;
    }
    Named file = saidOf(Named::Kind::File, prefix + name, "");
    file.hostPath = hostPrefix + name;
    try {
      file.dosPath = dosPathOfHost(file.hostPath);
    } catch (const DosError&) {
      // Said when the file is chosen.
    }
    // Backups and logs, which the engine refuses to change: on a tree that
    // was changed before they are half of the files.
    const Bytes extension = extensionOf(file.dosPath);
    if (extension == "BAK" || extension == "LOG") continue;
    walk.named.push_back(std::move(file));
  }
  if (readFailure.failed()) fail(shown, std::strerror(readFailure.hostError));
}

}  // namespace

bool excludedByGlob(const CommandLine& commandLine, const std::string& name) {
  return std::any_of(
      commandLine.excludes.begin(), commandLine.excludes.end(),
      [&](const std::string& glob) { return fnmatch(glob.c_str(), name.c_str(), 0) == 0; });
}

void walkOperand(const CommandLine& commandLine, GitLibrary& library, const std::string& name,
                 std::vector<Named>& named) {
  std::string hostDirectory;
  HostDirectory directory;
  DiskError failure = resolveHostPath(name, hostDirectory);
  if (!failure.failed()) failure = openHostDirectory(hostDirectory, directory);
  if (failure.failed()) {
    named.push_back(saidOf(Named::Kind::Failure, name, std::strerror(failure.hostError)));
    return;
  }
  Walk walk{commandLine, library, named};
  const GitRules rules = commandLine.noIgnore ? GitRules{} : gitRulesAround(library, hostDirectory);
  walkDirectory(walk, directory, hostDirectory, name, rules, true);
  closeHostDirectory(directory);
}

}  // namespace swaptex
