// Temporary files that nobody else sees, the leftovers of killed runs, and
// how a temporary file comes to its target's name.
#include "platform/disk/disk_internal.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <random>
#include <string>
#include <vector>

#include "platform/disk/dos_names.h"
#include "platform/disk/host_calls.h"

namespace swaptex {

namespace {

// Renames within a held directory.
int renameIn(int directory, const std::string& from, const std::string& to, unsigned flags) {
  return distrustKeptDirectoriesAfter(
      hostCalls().renameat2(directory, from.c_str(), directory, to.c_str(), flags));
}

int renameNoReplace(int directory, const std::string& from, const std::string& to) {
  if (renameIn(directory, from, to, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
  // A file system without the flag: check, then rename.
  struct stat info {};
  if (hostCalls().fstatat(directory, to.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
    errno = EEXIST;
    return -1;
  }
  return renameIn(directory, from, to, 0);
}

// Puts from at to's name in place of the entry there, only while that is
// the checked one: the two are exchanged, so that what comes out is what
// was replaced, and it is looked at; another entry is put back over ours,
// which is left without a name, and refused. Without a check (none given),
// whatever is there is replaced. from is cleared when ours lost its name;
// hostPath names the target for a failure.
void replaceCheckedEntry(int directory, std::string& from, const std::string& to,
                         const FileIdentity& checked, const std::string& hostPath) {
  const auto identityAt = [&](const std::string& name) {
    struct stat info {};
    if (hostCalls().fstatat(directory, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
      return FileIdentity{};
    }
    return FileIdentity{info.st_dev, info.st_ino};
  };
  const auto refuse = [&] { throw DosError(DiskError{kNotTheCheckedEntry, EEXIST, hostPath}); };
  if (checked.inode == 0) {
    if (renameIn(directory, from, to, 0) != 0) throwErrnoAsDosError(kPathFileAccessError, hostPath);
    return;
  }
  if (renameIn(directory, from, to, RENAME_EXCHANGE) != 0) {
    const int error = errno;
    if (error == ENOENT) refuse();  // the checked entry went
    if (error != EINVAL && error != ENOSYS) throwErrnoAsDosError(kPathFileAccessError, hostPath);
    // A file system without exchanges: looked at, then replaced.
    if (identityAt(to) != checked) refuse();
    if (renameIn(directory, from, to, 0) != 0) throwErrnoAsDosError(kPathFileAccessError, hostPath);
    return;
  }
  if (identityAt(from) == checked) {
    // The replaced entry; where it cannot go it is a leftover of ours.
    removeAt(directory, from);
    return;
  }
  // Back at its name, over ours, which is left without one (or stays
  // there where that fails): the name from had is never removed.
  renameIn(directory, from, to, 0);
  from.clear();
  refuse();
}

constexpr char kTemporaryPrefix[] = ".swaptex-";

// ".swaptex-XXXXXX.tmp", as hiddenTemporaryName makes them.
bool isTemporaryName(const Bytes& name) {
  constexpr std::size_t kPrefix = sizeof kTemporaryPrefix - 1;
  if (name.size() != kPrefix + 6 + 4 || !name.starts_with(kTemporaryPrefix) ||
      !name.ends_with(".tmp")) {
    return false;
  }
  return std::all_of(name.begin() + kPrefix, name.begin() + kPrefix + 6, [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
  });
}

// A fresh hidden name for a temporary file.
std::string hiddenTemporaryName() {
  static std::mt19937_64 random{std::random_device{}()};
  static constexpr char kLetters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string suffix;
  for (int i = 0; i < 6; ++i) suffix += kLetters[random() % (sizeof kLetters - 1)];
  return std::string(kTemporaryPrefix) + suffix + ".tmp";
}

// O_TMPFILE files are named through /proc; without it they could never be.
bool canNameUnnamedFiles() {
  return hostCalls().access("/proc/self/fd", X_OK) == 0;
}

std::string unnamedFileLink(const OpenFile& file) {
  return "/proc/self/fd/" + std::to_string(file.fd);
}

// Links an unnamed file at name in its held directory.
int linkUnnamed(const OpenFile& file, int directory, const std::string& name) {
  return distrustKeptDirectoriesAfter(hostCalls().linkat(
      AT_FDCWD, unnamedFileLink(file).c_str(), directory, name.c_str(), AT_SYMLINK_FOLLOW));
}

// A fresh hidden name in the held directory, for the step between an
// unnamed file and a name that already exists.
bool linkUnderHiddenName(const OpenFile& file, const TemporaryFile& temporary, std::string& name) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = hiddenTemporaryName();
    if (linkUnnamed(file, temporary.held->fd, name) == 0) return true;
    if (errno != EEXIST) return false;
  }
  return false;
}

// Puts a temporary file at the target's name; on a failure it keeps (or
// gets back) a name of its own, or none, for discardTemporaryFile. The
// target lies in the temporary file's held directory.
void nameTemporaryFile(TemporaryFile& temporary, const DerivedTarget& target) {
  if (target.hostPath.empty()) throwDosError(kPathFileAccessError);
  const OpenFile& file = openFileOf(temporary.file);
  const int directory = temporary.held->fd;
  // Named and renamed within one directory: the target's own.
  if (target.directory && target.directory->identity != temporary.held->identity) {
    throwDosError(kPathFileAccessError);
  }
  const std::string targetName = baseName(target.hostPath);
  if (target.exists) {
    checkReplaceableAt(directory, targetName, target.hostPath, target.hiddenAllowed);
  }
  std::string name = temporary.hostPath.empty() ? std::string() : baseName(temporary.hostPath);
  if (name.empty()) {
    if (!target.exists) {
      // Only where nothing is: a link never replaces.
      if (linkUnnamed(file, directory, targetName) != 0) {
        throwErrnoAsDosError(kPathFileAccessError, target.hostPath);
      }
      name = targetName;
      temporary.hostPath = target.hostPath;
    } else if (!linkUnderHiddenName(file, temporary, name)) {
      const int error = errno;
      temporary.hostPath.clear();
      throw DosError(
          DiskError{numberOfHostError(error, kPathFileAccessError), error, temporary.directory});
    } else {
      temporary.hostPath = joinHost(temporary.directory, name);
    }
  }
  if (name != targetName) {
    if (target.exists) {
      try {
        replaceCheckedEntry(directory, name, targetName, target.checked, target.hostPath);
      } catch (const DosError&) {
        // Its name went to the entry put back: it is never removed.
        if (name.empty()) temporary.hostPath.clear();
        throw;
      }
    } else if (renameNoReplace(directory, name, targetName) != 0) {
      throwErrnoAsDosError(kPathFileAccessError, target.hostPath);
    }
    temporary.hostPath = target.hostPath;
  }
  // The directory may have changed since the name was chosen.
  if (!target.exists && !target.hostNamed &&
      !hasAlias(temporary.held->hostPath, targetName, target.alias)) {
    removeAt(directory, targetName);
    temporary.hostPath.clear();
    throwDosError(kPathFileAccessError);
  }
}

void syncTargetDirectory(const TemporaryFile& temporary) {
  syncHeldDirectory(*temporary.held);
}

}  // namespace

TemporaryFile createTemporaryFile(const Bytes& directoryPath) {
  const Resolved directory = resolveDosPath(directoryPath);
  if (!directory.exists || !isDirectory(directory.hostPath)) throwDosError(kPathNotFound);
  return createTemporaryFileIn(directory.hostPath);
}

TemporaryFile createTemporaryFileIn(const std::string& hostDirectory) {
  const int fd = hostCalls().open(hostDirectory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) throwDosError(kPathNotFound);
  return createTemporaryFileIn(holdOpenDirectory(fd, hostDirectory));
}

TemporaryFile createTemporaryFileIn(const DirectoryHold& directory) {
  const int number = freeFileNumber();
  TemporaryFile temporary;
  temporary.directory = directory->hostPath;
  temporary.held = directory;
  if (canNameUnnamedFiles()) {
    const int fd = hostCalls().openat(directory->fd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) {
      hostCalls().flock(fd, LOCK_EX | LOCK_NB);
      temporary.file = registerFile(number, fd, true, true, joinHost(directory->hostPath, ""));
      return temporary;
    }
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOENT) {
      throwErrnoAsDosError(kPathFileAccessError);
    }
  }
  // Made where nothing is: never through a link or a file planted there.
  std::string name;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    name = hiddenTemporaryName();
    fd = distrustKeptDirectoriesAfter(
        hostCalls().openat(directory->fd, name.c_str(),
                           O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600));
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) throwErrnoAsDosError(kPathFileAccessError);
  // Held while it is in use: what nobody holds is a leftover.
  hostCalls().flock(fd, LOCK_EX | LOCK_NB);
  temporary.hostPath = joinHost(directory->hostPath, name);
  temporary.file = registerFile(number, fd, true, true, temporary.hostPath);
  return temporary;
}

std::size_t removeLeftoverTemporaryFiles(const DirectoryHold& directory) {
  if (!directory) return 0;
  const auto table = directoryTable(directory->hostPath);
  if (!table) return 0;
  std::size_t removed = 0;
  // Only the names of the prefix, which stand together by name.
  std::vector<Bytes> names;
  const std::vector<std::uint32_t>& byName = byNameOf(*table);
  auto at = std::lower_bound(
      byName.begin(), byName.end(), kTemporaryPrefix,
      [&](std::uint32_t entry, const char* prefix) { return table->names[entry] < prefix; });
  for (; at != byName.end() && table->names[*at].starts_with(kTemporaryPrefix); ++at) {
    names.push_back(table->names[*at]);
  }
  // Each looked at and removed in the directory held: a table read by its
  // path names entries, it decides nothing.
  for (const Bytes& name : names) {
    if (!isTemporaryName(name)) continue;
    const int fd = hostCalls().openat(directory->fd, name.c_str(),
                                      O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
    if (fd < 0) continue;
    struct stat opened {};
    struct stat named {};
    // Only our own, only when no run holds it, and only while the name
    // is still that file.
    if (hostCalls().fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) &&
        opened.st_uid == geteuid() && hostCalls().flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        hostCalls().fstatat(directory->fd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        named.st_dev == opened.st_dev && named.st_ino == opened.st_ino &&
        removeAt(directory->fd, name) == 0) {
      ++removed;
    }
    hostCalls().close(fd);
  }
  return removed;
}

FileIdentity commitTemporaryFile(TemporaryFile& temporary, const DerivedTarget& target,
                                 bool* renamed, NameFlush flush) {
  if (renamed != nullptr) *renamed = false;
  const DiskError failure = syncFailure(openFileOf(temporary.file));
  if (failure.failed()) throw DosError(failure);
  nameTemporaryFile(temporary, target);
  // The old file at the name is gone from here on.
  if (renamed != nullptr) *renamed = target.exists;
  const DirectoryHold held = temporary.held;
  const int file = temporary.file;
  temporary = TemporaryFile{};
  auto& files = diskState().files;
  const OpenFile open = files.at(file);
  files.erase(file);
  struct stat info {};
  FileIdentity identity;
  if (hostCalls().fstat(open.fd, &info) == 0) identity = {info.st_dev, info.st_ino};
  hostCalls().close(open.fd);
  if (flush == NameFlush::Now) syncHeldDirectory(*held);
  return identity;
}

int publishTemporaryFile(TemporaryFile& temporary, const DerivedTarget& target, NameFlush flush) {
  nameTemporaryFile(temporary, target);
  // At the target's name now: a failing flush leaves it there, and the
  // caller's discardTemporaryFile only closes it.
  temporary.hostPath.clear();
  if (flush == NameFlush::Now) syncTargetDirectory(temporary);
  const int file = temporary.file;
  temporary = TemporaryFile{};
  OpenFile& open = openFileOf(file);
  open.hostPath = target.hostPath;
  open.written = true;  // flushed when it is closed
  return file;
}

void discardTemporaryFile(TemporaryFile& temporary) {
  auto& files = diskState().files;
  const auto found = files.find(temporary.file);
  if (temporary.file != 0 && found != files.end()) {
    hostCalls().close(found->second.fd);
    files.erase(found);
  }
  if (!temporary.hostPath.empty() && temporary.held) {
    removeAt(temporary.held->fd, baseName(temporary.hostPath));
  }
  temporary = TemporaryFile{};
}

}  // namespace swaptex
