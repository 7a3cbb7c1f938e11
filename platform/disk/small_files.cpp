// Small files beside the files they tell of, each made, read and removed
// whole by its name in a held directory, never through a link at that name.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/disk/disk_internal.h"
#include "platform/disk/host_calls.h"

namespace swaptex {

SmallFileRead readSmallFile(const DirectoryHold& directory, const std::string& name,
                            std::size_t limit) {
  SmallFileRead found;
  const int fd = hostCalls().openat(directory->fd, name.c_str(),
                                    O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return found;
    // Something there that cannot be opened: a link, or one not ours to read.
    struct stat info {};
    found.present =
        hostCalls().fstatat(directory->fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
    found.owner = found.present ? info.st_uid : 0;
    return found;
  }
  struct stat info {};
  std::string content(limit, '\0');
  ssize_t got = -1;
  if (hostCalls().fstat(fd, &info) == 0 && S_ISREG(info.st_mode))
    got = hostCalls().read(fd, content.data(), content.size());
  hostCalls().close(fd);
  found.present = true;
  found.owner = info.st_uid;
  // Not read: no plain file, or a failing disk.
  if (got < 0) return found;
  content.resize(static_cast<std::size_t>(got));
  found.readable = true;
  found.content = std::move(content);
  return found;
}

void writeSmallFile(const DirectoryHold& directory, const std::string& name,
                    const std::string& text, unsigned mode) {
  const std::string path = joinHost(directory->hostPath, name);
  // Whatever is there goes, never emptied: it may be a hard link to another
  // file, which emptying would lose.
  removeAt(directory->fd, name);
  const int fd = distrustKeptDirectoriesAfter(hostCalls().openat(
      directory->fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC,
      static_cast<mode_t>(mode)));
  if (fd < 0) throwErrnoAsDosError(kPathFileAccessError);
  const ssize_t wrote = hostCalls().write(fd, text.data(), text.size());
  // A short write without an error is a full disk.
  DiskError failure;
  if (wrote < 0) {
    failure = hostFailure(kDeviceIoError, path);
  } else if (static_cast<std::size_t>(wrote) < text.size()) {
    failure = DiskError{kDiskFull, ENOSPC, path};
  }
  if (!failure.failed() && diskState().deferred.active) {
    deferFlushOfDescriptor(fd, path);
  } else if (!failure.failed()) {
    if (hostCalls().fsync(fd) != 0)
      failure = hostFailure(kDeviceIoError, path, DiskCall::FlushFile);
  }
  hostCalls().close(fd);
  if (failure.failed()) {
    removeAt(directory->fd, name);
    throw DosError(failure);
  }
  syncHeldDirectory(*directory);
}

void removeHostFile(const DirectoryHold& directory, const std::string& name) {
  if (removeAt(directory->fd, name) != 0) {
    if (errno == ENOENT) return;
    throwErrnoAsDosError(kPathFileAccessError, joinHost(directory->hostPath, name));
  }
  syncHeldDirectory(*directory);
}

}  // namespace swaptex
