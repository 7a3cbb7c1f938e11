// Host files by their host names: resolved paths, whole reads and the
// directories of a walk.
#include "platform/disk/host_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "platform/disk/host_calls.h"

namespace swaptex {

namespace {

// Link can come out only for a mode read without following links (lstat, or fstatat with
// AT_SYMLINK_NOFOLLOW); after a plain stat the mode is that of the link's target.
EntryKind kindOf(mode_t mode) {
  if (S_ISREG(mode)) return EntryKind::RegularFile;
  if (S_ISDIR(mode)) return EntryKind::Directory;
  if (S_ISLNK(mode)) return EntryKind::Link;
  return EntryKind::Special;
}

// The fallback goes with the kind of call that failed: kFileNotFound for looking up a name,
// kPathFileAccessError for opening, kDeviceIoError for reading.
DiskError failureOf(int hostError, int fallback, const std::string& hostPath) {
  return DiskError{numberOfHostError(hostError, fallback), hostError, hostPath};
}

// Avoids a doubled slash at the root: "/" and "etc" give "/etc", while "/home" and "etc" give
// "/home/etc".
std::string pathIn(const HostDirectory& directory, const std::string& name) {
  return directory.hostPath.ends_with('/') ? directory.hostPath + name
                                           : directory.hostPath + "/" + name;
}

// Reads until a read returns 0, since a pipe or terminal may give less than a full buffer long
// before its end. An interrupted read (EINTR) is simply tried again.
DiskError readWhole(int fd, const std::string& hostPath, std::string& text) {
  text.clear();
  char buffer[1 << 16];
  for (;;) {
    const ssize_t got = hostCalls().read(fd, buffer, sizeof buffer);
    if (got > 0) {
      text.append(buffer, static_cast<std::size_t>(got));
    } else if (got == 0) {
      return {};
    } else if (errno != EINTR) {
      return failureOf(errno, kDeviceIoError, hostPath);
    }
  }
}

}  // namespace

DiskError resolveHostPath(const std::string& path, std::string& resolved) {
  // Given a null buffer, realpath allocates the result itself, so it must be freed here. On
  // failure resolved keeps its old value.
  char* found = hostCalls().realpath(path.c_str(), nullptr);
  if (found == nullptr) return failureOf(errno, kFileNotFound, path);
  resolved = found;
  free(found);
  return {};
}

DiskError hostFileStatus(const std::string& path, HostFileStatus& status) {
  // Reset first, so that a failed lookup leaves kind None and not the answer of an earlier call.
  status = HostFileStatus{};
  struct stat info {};
  if (hostCalls().stat(path.c_str(), &info) != 0) return failureOf(errno, kFileNotFound, path);
  status.kind = kindOf(info.st_mode);
  status.size = static_cast<std::int64_t>(info.st_size);
  // Drops the file type bits: a mode of 0100644 leaves 0644.
  status.permissions = info.st_mode & 07777;
  return {};
}

bool hostDirectoryWritable(const std::string& hostDirectory) {
  struct stat info {};
  // The mode is tested before access because access grants the superuser writing even where no
  // write bit is set: 0555 & 0222 is 0, so such a directory is refused at once. A failed stat also
  // counts as not writable.
  return hostCalls().stat(hostDirectory.c_str(), &info) == 0 && (info.st_mode & 0222) != 0 &&
         hostCalls().access(hostDirectory.c_str(), W_OK | X_OK) == 0;
}

DiskError readWholeHostFile(const std::string& path, std::string& text) {
  text.clear();
  // Without O_NONBLOCK, so that a named pipe waits for its writer. O_NOCTTY keeps a terminal named
  // here from becoming the controlling one.
  const int fd = hostCalls().open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY, 0);
  if (fd < 0) return failureOf(errno, kPathFileAccessError, path);
  DiskError failure = readWhole(fd, path, text);
  hostCalls().close(fd);
  return failure;
}

DiskError readWholeStandardInput(std::string& text) {
  return readWhole(STDIN_FILENO, {}, text);
}

DiskError openHostDirectory(const std::string& hostPath, HostDirectory& directory) {
  // directory must not hold an open descriptor on entry, as fd is overwritten. After a failure fd
  // is negative, which closeHostDirectory accepts.
  directory.fd =
      hostCalls().open(hostPath.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC, 0);
  directory.hostPath = hostPath;
  if (directory.fd < 0) return failureOf(errno, kPathFileAccessError, hostPath);
  return {};
}

DiskError openHostSubdirectory(const HostDirectory& parent, const std::string& name,
                               HostDirectory& directory) {
  directory.fd = hostCalls().openat(
      parent.fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
  directory.hostPath = pathIn(parent, name);
  if (directory.fd >= 0) return {};
  // Kept before fstatat, which may change errno. If the entry has vanished by then, the ENOTDIR of
  // the open is what gets reported.
  int error = errno;
  // Linux says ENOTDIR, not ELOOP, for a link opened as a directory.
  struct stat info {};
  if (error == ENOTDIR &&
      hostCalls().fstatat(parent.fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISLNK(info.st_mode)) {
    error = ELOOP;
  }
  return failureOf(error, kPathFileAccessError, directory.hostPath);
}

DiskError namesInHostDirectory(const HostDirectory& directory, std::vector<std::string>& names) {
  names.clear();
  // The listing reads through an open of its own, from the start whenever
  // it is called, and closing the listing closes it; the walk keeps the
  // directory's.
  const int listed =
      hostCalls().openat(directory.fd, ".", O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC, 0);
  if (listed < 0) return failureOf(errno, kPathFileAccessError, directory.hostPath);
  // On success the stream owns the descriptor; on failure it is still ours to close.
  DIR* stream = hostCalls().fdopendir(listed);
  if (stream == nullptr) {
    const int error = errno;
    hostCalls().close(listed);
    return failureOf(error, kPathFileAccessError, directory.hostPath);
  }
  // readdir returns null both at the end and on a failure; only errno, cleared beforehand, tells
  // the two apart.
  errno = 0;
  while (const dirent* entry = hostCalls().readdir(stream)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  // Saved before closedir can change it.
  const int error = errno;
  hostCalls().closedir(stream);
  if (error != 0) return failureOf(error, kDeviceIoError, directory.hostPath);
  return {};
}

DiskError hostEntryKindIn(const HostDirectory& directory, const std::string& name,
                          EntryKind& kind) {
  kind = EntryKind::None;
  struct stat info {};
  if (hostCalls().fstatat(directory.fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
    return failureOf(errno, kFileNotFound, pathIn(directory, name));
  kind = kindOf(info.st_mode);
  return {};
}

void closeHostDirectory(HostDirectory& directory) {
  if (directory.fd >= 0) hostCalls().close(directory.fd);
  // Makes a second call harmless: the number may by then belong to another open file.
  directory.fd = -1;
}

}  // namespace swaptex
