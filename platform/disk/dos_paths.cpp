// DOS paths and host paths: drive C: is a host directory, each component of
// a path the alias of an entry there; the current directory and the drives.
#include "platform/disk/disk_internal.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/disk/dos_names.h"
#include "platform/disk/host_calls.h"

namespace swaptex {

bool isSeparator(char c) {
  return c == '\\' || c == '/';
}

// The slash goes in only where it is missing, so "/" and "A" give "/A" while "/srv/c" and "A" give
// "/srv/c/A".
std::string joinHost(const std::string& directory, const Bytes& name) {
  return !directory.empty() && directory.back() == '/' ? directory + name : directory + "/" + name;
}

namespace {

// Where the path cannot be resolved, its text is kept with trailing slashes cut: "/srv/c//" gives
// "/srv/c". Either way only "/" itself ends in a slash, which the prefix test in
// dosComponentsOfHost counts on.
std::string canonicalPath(const std::string& path) {
  char* resolved = hostCalls().realpath(path.c_str(), nullptr);
  if (resolved == nullptr) {
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    return trimmed;
  }
  std::string out = resolved;
  // realpath allocates the result when given no buffer, so it is released here once copied.
  free(resolved);
  return out;
}

std::string rootDirectory() {
  return canonicalPath(diskState().rootHost);
}

}  // namespace

bool isDirectory(const std::string& hostPath) {
  struct stat info {};
  return hostCalls().stat(hostPath.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Read-only is what the user cannot write, and what nobody may write: the
// DOS attribute holds for the superuser too.
bool isReadOnly(const std::string& hostPath, const struct stat& info) {
  // The mode bits are tested first because the superuser passes the access check even on a file of
  // mode 0444. A failed check of whatever cause, a vanished file included, counts as read-only.
  return (info.st_mode & 0222) == 0 ||
         hostCalls().faccessat(AT_FDCWD, hostPath.c_str(), W_OK, AT_EACCESS) != 0;
}

namespace {

// The aliases of the directories from the root down to a host path; false
// when it lies outside the root or a directory on the way has no alias.
bool dosComponentsOfHost(const std::string& hostPath, std::vector<Bytes>& components) {
  std::string absolute = hostPath;
  if (absolute.empty() || absolute[0] != '/') absolute = joinHost(currentHostDirectory(), hostPath);
  const std::string path = canonicalPath(absolute);
  const std::string root = rootDirectory();
  // The slash after the root keeps a sibling out: with root "/srv/c", "/srv/cd" is not under it. A
  // root of "/" already ends in the slash and is tested apart.
  const bool underRoot =
      root == "/" ? path.starts_with("/") : path == root || path.starts_with(root + "/");
  if (!underRoot) return false;
  // For a root of "/" the first name starts at 1. Otherwise this is the slash after the root, or
  // the end of the path when it is the root itself, which leaves no components.
  std::size_t at = root == "/" ? 1 : root.size();
  components.clear();
  std::string directory = root;
  while (at < path.size()) {
    if (path[at] == '/') {
      ++at;
      continue;
    }
    const std::size_t end = std::min(path.find('/', at), path.size());
    const Bytes name = path.substr(at, end - at);
    at = end;
    const auto table = directoryTable(directory);
    if (!table) return false;
    const std::size_t match = entryNamed(*table, name);
    if (match == kNoEntry || aliasOfEntry(*table, match).empty()) return false;
    components.push_back(aliasOfEntry(*table, match));
    directory = joinHost(directory, name);
  }
  return true;
}

std::vector<Bytes> currentDosComponents() {
  std::vector<Bytes> components;
  // A walk that fails halfway leaves the components found so far, so they are dropped: a current
  // directory without a DOS path counts as the root.
  if (!dosComponentsOfHost(currentHostDirectory(), components)) components.clear();
  return components;
}

void checkDrive(char drive) {
  const char letter = upperAscii(drive);
  if (letter == 'A' || letter == 'B') throwDosError(kDiskNotReady);
  if (letter != 'C') throwDosError(kPathNotFound);
}

}  // namespace

// Works in two passes: the text becomes a list of components, then each is looked up by alias from
// the root down. Only the last may be missing; exists then stays false, but the parent and DOS
// name are filled in for newEntryPath.
Resolved resolveDosPath(const Bytes& dosPath) {
  std::size_t at = 0;
  if (dosPath.size() >= 2 && dosPath[1] == ':') {
    checkDrive(dosPath[0]);
    at = 2;
  }
  std::vector<Bytes> components;
  // "C:NOTES" and a bare "C:" start from the current directory, "C:\NOTES" from the root.
  if (at >= dosPath.size() || !isSeparator(dosPath[at])) components = currentDosComponents();
  while (at < dosPath.size()) {
    if (isSeparator(dosPath[at])) {
      ++at;
      continue;
    }
    std::size_t end = at;
    while (end < dosPath.size() && !isSeparator(dosPath[end])) ++end;
    Bytes part = upperAscii(dosPath.substr(at, end - at));
    at = end;
    if (part == ".") continue;
    // Taken from the list before any lookup, so "NOPE\..\A.TXT" works even if NOPE does not exist.
    // At the root it changes nothing.
    if (part == "..") {
      if (!components.empty()) components.pop_back();
      continue;
    }
    // As in DOS, "NOTES." is NOTES without an extension.
    while (part.size() > 1 && part.back() == '.') part.pop_back();
    components.push_back(part);
  }

  Resolved resolved;
  std::string directory = rootDirectory();
  // The root is an entry of no directory, so the parent fields and the DOS name stay unset.
  if (components.empty()) {
    resolved.exists = resolved.isRoot = true;
    resolved.hostPath = directory;
    return resolved;
  }
  for (std::size_t i = 0; i < components.size(); ++i) {
    auto table = directoryTable(directory);
    if (!table) throwDosError(kPathNotFound);
    const std::size_t match = entryWithAlias(*table, components[i]);
    if (i + 1 < components.size()) {
      if (match == kNoEntry) throwDosError(kPathNotFound);
      directory = joinHost(directory, table->names[match]);
      if (!isDirectory(directory)) throwDosError(kPathNotFound);
      continue;
    }
    resolved.parentHost = directory;
    resolved.dosName = components[i];
    if (match != kNoEntry) {
      resolved.exists = true;
      resolved.hostName = table->names[match];
      resolved.hostPath = joinHost(directory, table->names[match]);
    }
    // Moved last, as the lines above still read the names in the table.
    resolved.parent = std::move(table);
  }
  return resolved;
}

// The host path a new entry of that DOS name gets.
std::string newEntryPath(const Resolved& resolved) {
  // Needs the parent table, which resolveDosPath sets for every path but the root. With bad names
  // refused here, an empty name below means that the alias is taken or no host name would get it.
  if (!isValidDosName(resolved.dosName)) throwDosError(kBadFileName);
  const Bytes name = hostNameForNewEntry(resolved.parent->names, resolved.dosName);
  if (name.empty()) throwDosError(kPathFileAccessError);
  return joinHost(resolved.parentHost, name);
}

// Without a slash, rfind gives npos, and adding 1 wraps to 0, so the whole text is the name.
Bytes baseName(const std::string& hostPath) {
  return hostPath.substr(hostPath.rfind('/') + 1);
}

std::string parentOf(const std::string& hostPath) {
  const std::size_t cut = hostPath.rfind('/');
  // "a" gives ".", "/a" gives "/", and "/a/b" gives "/a".
  if (cut == std::string::npos) return ".";
  return cut == 0 ? std::string("/") : hostPath.substr(0, cut);
}

// Whether a host entry now has the alias it was made for (the directory
// may have changed since the name was chosen).
bool hasAlias(const std::string& directory, const Bytes& name, const Bytes& alias) {
  const auto table = directoryTable(directory);
  if (!table) return false;
  const std::size_t match = entryNamed(*table, name);
  return match != kNoEntry && aliasOfEntry(*table, match) == alias;
}

namespace {

Bytes formatDosPath(const std::vector<Bytes>& components) {
  Bytes path = "C:";
  for (const Bytes& component : components) path += "\\" + component;
  // Only the root ends in a backslash: no components give "C:\", while A and B give "C:\A\B".
  return components.empty() ? Bytes("C:\\") : path;
}

}  // namespace

Bytes currentDirectory(char drive) {
  // Drive 0 stands for the current drive, which is always C.
  checkDrive(drive == 0 ? 'C' : drive);
  return formatDosPath(currentDosComponents());
}

std::string hostPathOf(const Bytes& dosPath) {
  const Resolved resolved = resolveDosPath(dosPath);
  // For a missing entry this is the path it would get; nothing is created.
  return resolved.exists ? resolved.hostPath : newEntryPath(resolved);
}

Bytes dosPathOfHost(const std::string& hostPath) {
  std::vector<Bytes> components;
  if (!dosComponentsOfHost(hostPath, components)) throwDosError(kPathNotFound);
  return formatDosPath(components);
}

std::string currentHostDirectory() {
  const DiskState& state = diskState();
  if (!state.currentHostOverride.empty()) return state.currentHostOverride;
  char* cwd = hostCalls().getcwd(nullptr, 0);
  // getcwd fails when the working directory has been removed, for one; the root then takes its
  // place.
  if (cwd == nullptr) return rootDirectory();
  std::string out = cwd;
  free(cwd);
  return out;
}

// Makes the same choice as currentHostDirectory but without its fallback to the root, so a lost
// directory shows.
bool currentDirectoryFound() {
  const DiskState& state = diskState();
  if (!state.currentHostOverride.empty()) return isDirectory(state.currentHostOverride);
  char* cwd = hostCalls().getcwd(nullptr, 0);
  const bool found = cwd != nullptr;
  free(cwd);
  return found;
}

}  // namespace swaptex
