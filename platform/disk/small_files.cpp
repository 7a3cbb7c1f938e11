// Small files beside the files they tell of, each made, read and removed
// whole by its host name, never through a link at that name.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/disk/disk_internal.h"
#include "platform/disk/host_calls.h"

namespace swaptex {

SmallFileRead readSmallFile(const std::string& hostPath, std::size_t limit) {
  SmallFileRead found;
  const int fd =
      hostCalls().open(hostPath.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return found;
    // Something there that cannot be opened: a link, or one not ours to read.
    struct stat info {};
    found.present = hostCalls().lstat(hostPath.c_str(), &info) == 0;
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

void writeSmallFile(const std::string& hostPath, const std::string& text, unsigned mode) {
  const std::string& path = hostPath;
  // Whatever is there goes, never emptied: it may be a hard link to another
  // file, which emptying would lose.
  removeHost(path);
  const int fd = distrustKeptDirectoriesAfter(hostCalls().open(
      path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC,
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
    removeHost(path);
    throw DosError(failure);
  }
  syncDirectory(parentOf(path));
}

void removeHostFile(const std::string& hostPath) {
  if (removeHost(hostPath) != 0) {
    if (errno == ENOENT) return;
    throwErrnoAsDosError(kPathFileAccessError);
  }
  syncDirectory(parentOf(hostPath));
}

}  // namespace swaptex
