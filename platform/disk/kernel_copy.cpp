// A span of one open file copied into another in the host's kernel where it
// can, holes kept.
#include "platform/disk/disk_internal.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "platform/disk/host_calls.h"

namespace swaptex {

std::int64_t copySpan(int from, int to, std::int64_t offset, std::int64_t length) {
  const OpenFile& source = openFileOf(from);
  OpenFile& target = openFileOf(to);
  if (!source.readable || !target.writable) throwDosError(kPermissionDenied);
  if (offset < 0 || length < 0) throwDosError(kIllegalFunctionCall);
  struct stat info {};
  if (hostCalls().fstat(source.fd, &info) != 0) throwErrnoAsDosError(kDeviceIoError);
  const std::int64_t end = std::min<std::int64_t>(offset + length, info.st_size);
  // Looking for holes costs much on some file systems: only a file with
  // fewer blocks than bytes can have them.
  const bool mayHaveHoles = static_cast<std::int64_t>(info.st_blocks) * 512 < info.st_size;
  bool inKernel = true;
  std::vector<char> buffer;
  for (std::int64_t at = offset; at < end;) {
    // Only the data is copied; a hole is skipped.
    off_t data = mayHaveHoles ? hostCalls().lseek(source.fd, at, SEEK_DATA) : at;
    if (data < 0) {
      if (errno == ENXIO) break;  // a hole to the end
      data = at;                  // no hole information here
    }
    if (data >= end) break;
    off_t hole = mayHaveHoles ? hostCalls().lseek(source.fd, data, SEEK_HOLE) : end;
    if (hole < 0 || hole > end) hole = end;
    off_t in = data;
    off_t out = data;
    while (in < hole) {
      const auto want = static_cast<std::size_t>(hole - in);
      ssize_t done = -1;
      if (inKernel) {
        done = hostCalls().copyFileRange(source.fd, &in, target.fd, &out, want, 0);
        if (done < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS ||
                         errno == EOPNOTSUPP || errno == EBADF)) {
          inKernel = false;
          continue;
        }
      } else {
        buffer.resize(std::size_t{1} << 20);
        done = hostCalls().pread(source.fd, buffer.data(), std::min(want, buffer.size()), in);
        if (done > 0) {
          writeRaw(target, out, buffer.data(), static_cast<std::size_t>(done));
          in += done;
          out += done;
        }
      }
      if (done < 0) {
        if (errno == EINTR) continue;
        throwErrnoAsDosError(kDeviceIoError);
      }
      if (done == 0) break;  // the source ended meanwhile
      target.written = true;
    }
    if (in < hole) break;
    at = hole;
  }
  // A hole at the end still gives the copy its length.
  struct stat copied {};
  if (hostCalls().fstat(target.fd, &copied) != 0) throwErrnoAsDosError(kDeviceIoError);
  if (copied.st_size < offset + length && hostCalls().ftruncate(target.fd, offset + length) != 0) {
    throwErrnoAsDosError(kDeviceIoError);
  }
  target.written = true;
  return std::max<std::int64_t>(end - offset, 0);
}

}  // namespace swaptex
