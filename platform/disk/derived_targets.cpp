// Where a file derived from a chosen one goes (its backup, its log): beside
// it by alias, or by host name in a directory of backups; and which names
// may be written to or replaced.
#include "platform/disk/disk_internal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "platform/disk/dos_names.h"
#include "platform/disk/host_calls.h"

namespace swaptex {

// An existing name that a file may be written to or renamed onto: a plain
// regular file, not read-only and not hidden (as DOS keeps its hidden files,
// unless the file it derives from is hidden itself); never a link,
// directory or special entry.
void checkReplaceableAt(int directory, const std::string& name, const std::string& hostPath,
                        bool hiddenAllowed) {
  if (!hiddenAllowed && isHiddenHostName(baseName(hostPath))) throwDosError(kPermissionDenied);
  struct stat info {};
  if (hostCalls().fstatat(directory, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return;
    throwErrnoAsDosError(kPathFileAccessError);
  }
  if (!S_ISREG(info.st_mode)) throwDosError(kPathFileAccessError);
  // As the disk counts read-only: also what the superuser may write.
  if ((info.st_mode & 0222) == 0 ||
      hostCalls().faccessat(directory, name.c_str(), W_OK, AT_EACCESS) != 0) {
    throwDosError(kPermissionDenied);
  }
}

void checkReplaceable(const std::string& hostPath, bool hiddenAllowed) {
  checkReplaceableAt(AT_FDCWD, hostPath, hostPath, hiddenAllowed);
}

namespace {

// Whether a host name, added to a directory's names, gets that alias.
bool wouldGetAlias(const DirectoryTable& siblings, const Bytes& name, const Bytes& alias) {
  if (name.empty() || entryNamed(siblings, name) != kNoEntry) return false;
  // A backup or log joining its own group, or with a plain alias nobody
  // has: known from its neighbours, without the whole table.
  const Bytes quick = aliasOfAddedName(name, neighboursIn(siblings));
  if (!quick.empty()) return quick == alias;
  std::vector<Bytes> names = siblings.names;
  names.push_back(name);
  return aliasesOf(names).back() == alias;
}

// The host name of a new file derived from chosenHostName: its host stem
// with the new extension (in the case of its own extension), or the alias
// itself when that would not come back as the alias (case twins).
Bytes derivedHostName(const DirectoryTable& siblings, const Bytes& chosenHostName,
                      const Bytes& alias) {
  const std::size_t dot = alias.find('.');
  const Bytes extension = dot == Bytes::npos ? Bytes() : alias.substr(dot + 1);
  const Bytes stem = hostStemOf(chosenHostName);
  const Bytes ownExtension =
      stem.size() < chosenHostName.size() ? chosenHostName.substr(stem.size() + 1) : Bytes();
  const bool upper = std::any_of(ownExtension.begin(), ownExtension.end(),
                                 [](char c) { return c >= 'A' && c <= 'Z'; }) &&
                     std::none_of(ownExtension.begin(), ownExtension.end(),
                                  [](char c) { return c >= 'a' && c <= 'z'; });
  const Bytes natural =
      extension.empty() ? stem : stem + "." + (upper ? extension : lowerAscii(extension));
  if (wouldGetAlias(siblings, natural, alias)) return natural;
  return wouldGetAlias(siblings, alias, alias) ? alias : Bytes();
}

}  // namespace

bool checkFileTarget(const Bytes& path, bool hiddenAllowed) {
  const Resolved resolved = resolveDosPath(path);
  if (resolved.isRoot) throwDosError(kPathFileAccessError);
  if (resolved.exists) {
    checkReplaceable(resolved.hostPath, hiddenAllowed);
    return true;
  }
  newEntryPath(resolved);
  return false;
}

DerivedTarget derivedTargetOf(const Bytes& dosPath, const Bytes& chosenHostName) {
  const Resolved resolved = resolveDosPath(dosPath);
  if (resolved.isRoot) throwDosError(kPathFileAccessError);
  DerivedTarget target = derivedTargetIn(resolved.parentHost, resolved.dosName, chosenHostName);
  target.dosPath = dosPath;
  return target;
}

DerivedTarget derivedTargetIn(const std::string& hostDirectory, const Bytes& alias,
                              const Bytes& chosenHostName) {
  const auto table = directoryTable(hostDirectory);
  if (!table) throwDosError(kPathNotFound);
  DerivedTarget target;
  target.dosPath = alias;
  target.alias = upperAscii(alias);
  target.hiddenAllowed = isHiddenHostName(chosenHostName);
  const std::size_t match = entryWithAlias(*table, target.alias);
  if (match != kNoEntry) {
    target.exists = true;
    target.hostName = table->names[match];
    target.hostPath = joinHost(hostDirectory, target.hostName);
    return target;
  }
  if (!isValidDosName(target.alias)) throwDosError(kBadFileName);
  const Bytes name = derivedHostName(*table, chosenHostName, target.alias);
  if (name.empty()) return target;
  target.hostName = name;
  target.hostPath = joinHost(hostDirectory, name);
  return target;
}

DerivedTarget derivedTargetIn(const DirectoryHold& directory, const Bytes& alias,
                              const Bytes& chosenHostName) {
  DerivedTarget target = derivedTargetIn(directory->hostPath, alias, chosenHostName);
  target.directory = directory;
  return target;
}

namespace {

// One directory in an open one, never through a link; made (mode 0700)
// where it is missing when made is given, which gets the directory it was
// made in. -1 with errno set: ELOOP for a link or anything but a directory,
// EACCES where it was to be made in a read-only directory.
int enterDirectory(int parent, const std::string& parentPath, const std::string& name,
                   std::vector<DirectoryHold>* made) {
  if (name == "." || name == "..") {
    errno = ELOOP;
    return -1;
  }
  int fd = hostCalls().openat(parent, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC, 0);
  struct stat info {};
  if (fd < 0 && errno == ENOENT && made != nullptr) {
    if (hostCalls().fstat(parent, &info) != 0 || isReadOnly(parentPath, info)) {
      errno = EACCES;
      return -1;
    }
    if (distrustKeptDirectoriesAfter(hostCalls().mkdirat(parent, name.c_str(), 0700)) == 0) {
      // Held, to bring the new name to the disk.
      const int held = hostCalls().openat(parent, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
      if (held >= 0) made->push_back(holdOpenDirectory(held, parentPath));
    } else if (errno != EEXIST) {
      return -1;
    }
    fd = hostCalls().openat(parent, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC, 0);
  }
  if (fd < 0) return -1;
  if (hostCalls().fstat(fd, &info) != 0 || !S_ISDIR(info.st_mode)) {
    hostCalls().close(fd);
    errno = ELOOP;
    return -1;
  }
  return fd;
}

// A directory of backups, opened for lookups from the root down, each
// directory on the way entered as enterDirectory enters it; -1 with errno
// set (ENOENT for a missing one).
int openDirectoryWithoutLinks(const std::string& hostDirectory, std::vector<DirectoryHold>* made) {
  if (hostDirectory.empty() || hostDirectory[0] != '/') {
    errno = ENOENT;
    return -1;
  }
  int fd = hostCalls().open("/", O_PATH | O_DIRECTORY | O_CLOEXEC, 0);
  std::string walked = "/";
  for (std::size_t at = 1; fd >= 0 && at < hostDirectory.size();) {
    const std::size_t end = std::min(hostDirectory.find('/', at), hostDirectory.size());
    const std::string name = hostDirectory.substr(at, end - at);
    at = end + 1;
    if (name.empty()) continue;
    const int next = enterDirectory(fd, walked, name, made);
    const int error = errno;
    hostCalls().close(fd);
    errno = error;
    fd = next;
    walked = joinHost(walked, name);
  }
  return fd;
}

// A link or a file on the way of a directory of backups is no directory.
[[noreturn]] void throwDirectoryFailure(const std::string& hostDirectory) {
  const int error = errno;
  const int number = error == ELOOP || error == ENOTDIR
                         ? kPathFileAccessError
                         : numberOfHostError(error, kPathFileAccessError);
  throw DosError(DiskError{number, error, hostDirectory});
}

// The directory an O_PATH descriptor of the walk names, held for reading
// (flushes and listings need it), which closes that descriptor.
DirectoryHold holdWalked(int fd, const std::string& hostDirectory) {
  const int held = hostCalls().openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  const int error = errno;
  hostCalls().close(fd);
  if (held < 0) {
    errno = error;
    throwDirectoryFailure(hostDirectory);
  }
  return holdOpenDirectory(held, hostDirectory);
}

}  // namespace

DirectoryHold holdDirectoryWithoutLinks(const std::string& hostDirectory) {
  const int fd = openDirectoryWithoutLinks(hostDirectory, nullptr);
  if (fd < 0 && errno == ENOENT) return nullptr;
  if (fd < 0) throwDirectoryFailure(hostDirectory);
  return holdWalked(fd, hostDirectory);
}

DerivedTarget hostTargetIn(const DirectoryHold& directory, const std::string& hostDirectory,
                           const Bytes& hostName, const Bytes& chosenHostName) {
  DerivedTarget target;
  // No DOS path: it may lie outside drive C:, and its name is no DOS name.
  target.hostNamed = true;
  target.hostName = hostName;
  target.hiddenAllowed = isHiddenHostName(chosenHostName);
  if (hostName.empty() || hostName.find('/') != Bytes::npos) throwDosError(kBadFileName);
  target.hostPath = joinHost(hostDirectory, hostName);
  target.directory = directory;
  if (!directory) return target;
  struct stat info {};
  target.exists =
      hostCalls().fstatat(directory->fd, hostName.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
  return target;
}

DerivedTarget hostTargetIn(const std::string& hostDirectory, const Bytes& hostName,
                           const Bytes& chosenHostName) {
  if (hostName.empty() || hostName.find('/') != Bytes::npos) throwDosError(kBadFileName);
  return hostTargetIn(holdDirectoryWithoutLinks(hostDirectory), hostDirectory, hostName,
                      chosenHostName);
}

DirectoryHold makeHostDirectories(const std::string& hostDirectory) {
  std::vector<DirectoryHold> made;
  const int fd = openDirectoryWithoutLinks(hostDirectory, &made);
  if (fd < 0) throwDirectoryFailure(hostDirectory);
  DirectoryHold held = holdWalked(fd, hostDirectory);
  // Each new directory's name on the disk, before a backup goes into it.
  for (const DirectoryHold& parent : made) syncHeldDirectory(*parent);
  checkDirectoryWritable(*held);
  return held;
}

Bytes aliasOfHostEntry(const std::string& hostDirectory, const Bytes& hostName) {
  const auto table = directoryTable(hostDirectory);
  if (!table) return {};
  const std::size_t match = entryNamed(*table, hostName);
  return match == kNoEntry ? Bytes() : aliasOfEntry(*table, match);
}

void checkTargetReplaceable(const DerivedTarget& target) {
  if (target.exists) {
    checkReplaceableAt(directoryOf(target), nameOf(target), target.hostPath, target.hiddenAllowed);
  }
}

EntryKind entryKindOfTarget(const DerivedTarget& target) {
  struct stat info {};
  if (target.hostPath.empty() ||
      hostCalls().fstatat(directoryOf(target), nameOf(target), &info, AT_SYMLINK_NOFOLLOW) != 0)
    return EntryKind::None;
  if (S_ISLNK(info.st_mode)) return EntryKind::Link;
  if (S_ISDIR(info.st_mode)) return EntryKind::Directory;
  return S_ISREG(info.st_mode) ? EntryKind::RegularFile : EntryKind::Special;
}

bool targetIsFile(const DerivedTarget& target, int file) {
  struct stat named {};
  struct stat opened {};
  return !target.hostPath.empty() &&
         hostCalls().fstatat(directoryOf(target), nameOf(target), &named, 0) == 0 &&
         hostCalls().fstat(openFileOf(file).fd, &opened) == 0 && named.st_dev == opened.st_dev &&
         named.st_ino == opened.st_ino;
}

Bytes firstBytesOfTarget(const DerivedTarget& target, std::size_t count) {
  if (target.hostPath.empty()) return {};
  const int fd = hostCalls().openat(directoryOf(target), nameOf(target),
                                    O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
  if (fd < 0) return {};
  Bytes head;
  struct stat info {};
  if (hostCalls().fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    head.resize(count);
    const ssize_t got = hostCalls().pread(fd, head.data(), count, 0);
    head.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  }
  hostCalls().close(fd);
  return head;
}

int openTargetForReading(const DerivedTarget& target) {
  const int number = freeFileNumber();
  if (target.hostPath.empty()) throwDosError(kFileNotFound);
  const int fd = hostCalls().openat(directoryOf(target), nameOf(target),
                                    O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
  if (fd < 0) throwErrnoAsDosError(kPathFileAccessError);
  keepOnlyRegular(fd);
  return registerFile(number, fd, true, false, target.hostPath);
}

}  // namespace swaptex
