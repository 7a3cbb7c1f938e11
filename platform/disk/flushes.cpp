// Bringing files and names to the disk: at once, or deferred and then all
// brought there by one flush of each file system they lie on.
#include "platform/disk/disk_internal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

#include "platform/disk/host_calls.h"

namespace swaptex {

// While flushes are deferred, the file system of a descriptor is kept for
// flushDeferred. A duplicate of the file's own descriptor reports a failed
// write-back from the time the file was opened on. One that cannot be kept
// is a failed flush: the batch must not go on as if it were on the disk.
void deferFlushOfDescriptor(int fd, const std::string& path) {
  DiskState::Deferred& deferred = diskState().deferred;
  struct stat info {};
  int copy = -1;
  if (hostCalls().fstat(fd, &info) == 0) {
    if (deferred.fileSystems.contains(info.st_dev)) return;
    copy = hostCalls().fcntl(fd, F_DUPFD_CLOEXEC, 3);
  }
  if (copy >= 0) {
    deferred.fileSystems[info.st_dev] = {copy, path};
  } else if (!deferred.unkept.failed()) {
    deferred.unkept = hostFailure(kDeviceIoError, path, DiskCall::FlushFileSystem);
  }
}

// Brings an open file's data to the disk: 0, or the number of the failure.
DiskError syncFailure(const OpenFile& file) {
  if (diskState().deferred.active) {
    deferFlushOfDescriptor(file.fd, file.hostPath);
    return {};
  }
  if (hostCalls().fsync(file.fd) != 0) {
    return hostFailure(kDeviceIoError, file.hostPath, DiskCall::FlushFile);
  }
  return {};
}

void beginDeferredFlushes() {
  endDeferredFlushes();
  diskState().deferred.active = true;
}

void deferFlushOf(int file) {
  const OpenFile& open = openFileOf(file);
  if (diskState().deferred.active) deferFlushOfDescriptor(open.fd, open.hostPath);
}

DiskError flushDeferred() {
  DiskState::Deferred& deferred = diskState().deferred;
  // Told once: the flushes asked for after it may be kept again.
  DiskError failure = std::exchange(deferred.unkept, DiskError{});
  for (const auto& [device, handle] : deferred.fileSystems) {
    if (hostCalls().syncfs(handle.first) != 0 && !failure.failed()) {
      failure = hostFailure(kDeviceIoError, handle.second, DiskCall::FlushFileSystem);
    }
  }
  return failure;
}

void endDeferredFlushes() {
  DiskState::Deferred& deferred = diskState().deferred;
  for (const auto& [device, handle] : deferred.fileSystems) hostCalls().close(handle.first);
  deferred = DiskState::Deferred{};
}

}  // namespace swaptex
