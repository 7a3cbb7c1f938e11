// Directories held open from their check on, so that a later call in one
// never looks its path up again.
#include "platform/disk/disk_internal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/disk/host_calls.h"

namespace swaptex {

HeldDirectory::~HeldDirectory() {
  if (fd >= 0) hostCalls().close(fd);
}

DirectoryHold holdOpenDirectory(int fd, const std::string& hostPath) {
  auto held = std::make_shared<HeldDirectory>();
  held->fd = fd;
  held->hostPath = hostPath;
  struct stat info {};
  if (hostCalls().fstat(fd, &info) == 0) held->identity = {info.st_dev, info.st_ino};
  return held;
}

DirectoryHold holdDirectoryOfFile(int file) {
  const OpenFile& open = openFileOf(file);
  const std::string directory = parentOf(open.hostPath);
  const int fd = hostCalls().open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) throwErrnoAsDosError(kPathFileAccessError, directory);
  DirectoryHold held = holdOpenDirectory(fd, directory);
  // The name in it must still be the file (or a link to it, where one was
  // chosen): else the directory is another one now.
  struct stat named {};
  struct stat opened {};
  if (hostCalls().fstatat(fd, baseName(open.hostPath).c_str(), &named, 0) != 0 ||
      hostCalls().fstat(open.fd, &opened) != 0 || named.st_dev != opened.st_dev ||
      named.st_ino != opened.st_ino) {
    throwDosError(kNotTheChosenFile);
  }
  return held;
}

void checkDirectoryWritable(const HeldDirectory& directory) {
  struct stat info {};
  if (hostCalls().fstat(directory.fd, &info) != 0 || (info.st_mode & 0222) == 0 ||
      hostCalls().faccessat(directory.fd, ".", W_OK | X_OK, AT_EACCESS) != 0) {
    throwDosError(kPermissionDenied);
  }
}

void syncHeldDirectory(const HeldDirectory& directory) {
  if (diskState().deferred.active) {
    deferFlushOfDescriptor(directory.fd, directory.hostPath);
    return;
  }
  if (hostCalls().fsync(directory.fd) != 0 && errno == EIO) {
    throw DosError(DiskError{kDeviceIoError, EIO, directory.hostPath, DiskCall::FlushDirectory});
  }
}

int directoryOf(const DerivedTarget& target) {
  return target.directory ? target.directory->fd : AT_FDCWD;
}

const char* nameOf(const DerivedTarget& target) {
  return target.directory ? target.hostName.c_str() : target.hostPath.c_str();
}

int removeAt(int directory, const std::string& name) {
  return distrustKeptDirectoriesAfter(hostCalls().unlinkat(directory, name.c_str(), 0));
}

}  // namespace swaptex
