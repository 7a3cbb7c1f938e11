// The marks derived files carry of their own: a user extended attribute,
// read and written through descriptors, so that a name swapped meanwhile
// never lends its mark to another file.
#include "platform/disk/disk_internal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/disk/host_calls.h"

namespace swaptex {

namespace {

// The marks' names, which copyFileMetadataOf never copies.
constexpr char kMarkAttribute[] = "user.swaptex.of";
// A mark is a line or two; anything longer is no mark of ours.
constexpr std::size_t kMostMarkBytes = 8192;

bool unsupported(int error) {
  return error == ENOTSUP || error == EOPNOTSUPP;
}

FileMark markOfDescriptor(int fd) {
  FileMark mark;
  struct stat info {};
  if (hostCalls().fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    mark.state = MarkState::Unreadable;
    return mark;
  }
  mark.identity = {info.st_dev, info.st_ino};
  mark.text.resize(kMostMarkBytes);
  const ssize_t got = hostCalls().fgetxattr(fd, kMarkAttribute, mark.text.data(), kMostMarkBytes);
  if (got >= 0) {
    mark.text.resize(static_cast<std::size_t>(got));
    mark.state = MarkState::Present;
    return mark;
  }
  const int error = errno;
  mark.text.clear();
  mark.state = error == ENODATA     ? MarkState::Absent
               : unsupported(error) ? MarkState::Unsupported
                                    : MarkState::Unreadable;
  return mark;
}

}  // namespace

bool isMarkAttribute(const std::string& name) {
  return name.starts_with("user.swaptex.");
}

bool markFile(int file, const std::string& text) {
  const OpenFile& open = openFileOf(file);
  if (hostCalls().fsetxattr(open.fd, kMarkAttribute, text.data(), text.size(), 0) == 0) {
    return true;
  }
  if (unsupported(errno)) return false;
  throwErrnoAsDosError(kPathFileAccessError, open.hostPath);
}

FileMark markOfFile(int file) {
  return markOfDescriptor(openFileOf(file).fd);
}

FileMark markOfTarget(const DerivedTarget& target) {
  if (target.hostPath.empty()) return {MarkState::Unreadable, {}, {}};
  // The entry itself: a link is never followed, a pipe never waited on.
  const int fd = hostCalls().openat(directoryOf(target), nameOf(target),
                                    O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
  if (fd < 0) return {MarkState::Unreadable, {}, {}};
  FileMark mark = markOfDescriptor(fd);
  hostCalls().close(fd);
  return mark;
}

}  // namespace swaptex
