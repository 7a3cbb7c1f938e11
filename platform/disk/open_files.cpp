// The open-file table: small numbers for open host files, and opening,
// creating, reading, writing and closing them.
#include "platform/disk/disk_internal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/disk/file_metadata.h"
#include "platform/disk/host_calls.h"

namespace swaptex {

// Finds the lowest unused number: with 1, 2 and 4 taken it gives 3. The number is not reserved
// until registerFile uses it. The opening functions ask for it first, so that a full table fails
// before a file is opened, created or emptied.
int freeFileNumber() {
  const auto& files = diskState().files;
  for (int number = 1; number <= kMaxOpenFiles; ++number) {
    if (!files.contains(number)) return number;
  }
  throwDosError(kTooManyFiles);
}

// Opened with O_NONBLOCK so that nothing can wait on a pipe; the check that
// it is a regular file comes before blocking mode is set again.
void keepOnlyRegular(int fd) {
  struct stat info {};
  // On failure the descriptor is closed here before the throw, so callers must not close it again.
  if (hostCalls().fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    hostCalls().close(fd);
    throwDosError(kPathFileAccessError);
  }
  const int flags = hostCalls().fcntl(fd, F_GETFL, 0);
  // Clears this one flag and keeps the others that F_GETFL returned.
  if (flags >= 0) hostCalls().fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
}

// From here on the table owns fd, and closeFile is what closes it. The entry is reset before it is
// filled, so nothing of an earlier file under this number remains.
int registerFile(int number, int fd, bool readable, bool writable, const std::string& hostPath) {
  OpenFile& file = diskState().files[number];
  file = OpenFile{};
  file.fd = fd;
  file.readable = readable;
  file.writable = writable;
  file.hostPath = hostPath;
  return number;
}

// The reference points into the table and must not be used after closeFile has erased the entry.
OpenFile& openFileOf(int file) {
  auto& files = diskState().files;
  const auto found = files.find(file);
  if (found == files.end()) throwDosError(kBadFileNumber);
  return found->second;
}

namespace {

// Checks the type and the read-only state by name before opening; keepOnlyRegular then checks the
// type again on the descriptor, since the name may lead elsewhere by that time.
int openExisting(const Bytes& path, bool forWriting) {
  const int number = freeFileNumber();
  const Resolved resolved = resolveDosPath(path);
  if (!resolved.exists) throwDosError(kFileNotFound);
  struct stat info {};
  if (hostCalls().stat(resolved.hostPath.c_str(), &info) != 0) throwErrnoAsDosError(kFileNotFound);
  if (!S_ISREG(info.st_mode)) throwDosError(kPathFileAccessError);
  if (forWriting && isReadOnly(resolved.hostPath, info)) throwDosError(kPermissionDenied);
  // Read and write together, because the file is registered as readable too and writeAtPlaces
  // requires both.
  const int mode = forWriting ? O_RDWR : O_RDONLY;
  const int fd =
      hostCalls().open(resolved.hostPath.c_str(), mode | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
  if (fd < 0) throwErrnoAsDosError(kPathFileAccessError);
  keepOnlyRegular(fd);
  return registerFile(number, fd, true, forWriting, resolved.hostPath);
}

}  // namespace

// Up to count bytes, fewer only at the end of the file, or an error;
// nothing counted.
std::size_t readRaw(const OpenFile& file, std::int64_t offset, char* data, std::size_t count) {
  // pread may return less than asked, so the loop goes on until it gets 0. With 10 bytes in the
  // file, 8 asked for at offset 6 give 4, then 0, and the result is 4.
  std::size_t done = 0;
  while (done < count) {
    const ssize_t got =
        hostCalls().pread(file.fd, data + done, count - done, offset + static_cast<off_t>(done));
    if (got < 0) {
      if (errno == EINTR) continue;
      throwErrnoAsDosError(kDeviceIoError);
    }
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return done;
}

// All bytes, or an error; nothing counted or told.
void writeRaw(OpenFile& file, std::int64_t offset, const char* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t written =
        hostCalls().pwrite(file.fd, data + done, size - done, offset + static_cast<off_t>(done));
    if (written < 0) {
      if (errno == EINTR) continue;
      throwErrnoAsDosError(kDeviceIoError);
    }
    // Without this a write that makes no progress would loop forever.
    if (written == 0) throwDosError(kDiskFull);
    // Set after each part written, so that closeFile still syncs the file when a later part fails.
    file.written = true;
    done += static_cast<std::size_t>(written);
  }
}

namespace {

void writeAll(OpenFile& file, std::int64_t offset, const char* data, std::size_t size) {
  if (!file.writable) throwDosError(kPermissionDenied);
  if (offset < 0) throwDosError(kIllegalFunctionCall);
  writeRaw(file, offset, data, size);
}

}  // namespace

int openFile(const Bytes& path) {
  return openExisting(path, true);
}

int openFileForReading(const Bytes& path) {
  return openExisting(path, false);
}

namespace {

// lstat tells whether the name itself is a link, stat which file it finally leads to;
// openChosenFile needs both. A link whose target is missing passes the first call and fails at the
// second.
ChosenFile chosenAt(const std::string& hostPath) {
  ChosenFile chosen;
  chosen.hostPath = hostPath;
  struct stat entry {};
  struct stat info {};
  if (hostCalls().lstat(hostPath.c_str(), &entry) != 0) throwErrnoAsDosError(kFileNotFound);
  if (hostCalls().stat(hostPath.c_str(), &info) != 0) throwErrnoAsDosError(kFileNotFound);
  if (!S_ISREG(info.st_mode)) throwDosError(kPathFileAccessError);
  chosen.link = S_ISLNK(entry.st_mode);
  chosen.identity = {info.st_dev, info.st_ino};
  return chosen;
}

// Nobody may write it, yet the user may read it: what chmod -w makes.
bool readableButReadOnly(const ChosenFile& chosen) {
  // Looks at the entry the same way openChosenFile opens it: through a link only if it was one
  // when chosen. AT_EACCESS asks for the effective user, whose rights the open goes by, where
  // faccessat would otherwise take the real one.
  const int noLink = chosen.link ? 0 : AT_SYMLINK_NOFOLLOW;
  struct stat info {};
  return hostCalls().fstatat(AT_FDCWD, chosen.hostPath.c_str(), &info, noLink) == 0 &&
         (info.st_mode & 0222) == 0 &&
         hostCalls().faccessat(AT_FDCWD, chosen.hostPath.c_str(), R_OK, AT_EACCESS | noLink) == 0;
}

}  // namespace

ChosenFile chooseFile(const Bytes& dosPath) {
  const Resolved resolved = resolveDosPath(dosPath);
  if (!resolved.exists) throwDosError(kFileNotFound);
  if (resolved.isRoot) throwDosError(kPathFileAccessError);
  return chosenAt(resolved.hostPath);
}

ChosenFile chooseHostFile(const std::string& hostPath) {
  return chosenAt(hostPath);
}

// Opens the file found earlier by chosenAt, or fails with kNotTheChosenFile if the name now leads
// to another. O_NOFOLLOW is added only when the chosen entry was no link, so a link put there
// since makes the open fail with ELOOP.
int openChosenFile(const ChosenFile& chosen, bool forWriting) {
  const int number = freeFileNumber();
  const int mode = forWriting ? O_RDWR : O_RDONLY;
  const int fd = hostCalls().open(
      chosen.hostPath.c_str(),
      mode | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (chosen.link ? 0 : O_NOFOLLOW), 0);
  if (fd < 0) {
    // Saved because readableButReadOnly makes host calls of its own; it is put back below for
    // throwErrnoAsDosError.
    const int error = errno;
    // A link now where the chosen entry was none.
    if (error == ELOOP) throwDosError(kNotTheChosenFile);
    // A file nobody may write is read-only, as DOS has it, unless the user
    // may not even read it; else the host denied the user.
    if (forWriting && error == EACCES && readableButReadOnly(chosen)) {
      throwDosError(kPermissionDenied);
    }
    errno = error;
    throwErrnoAsDosError(kPathFileAccessError);
  }
  // Compared on the descriptor and not by name, so nothing can be swapped between this check and
  // the use of the file. A file renamed into its place has another inode and is refused.
  struct stat info {};
  if (hostCalls().fstat(fd, &info) != 0 ||
      FileIdentity{info.st_dev, info.st_ino} != chosen.identity) {
    hostCalls().close(fd);
    throwDosError(kNotTheChosenFile);
  }
  keepOnlyRegular(fd);
  // Read-only holds for the superuser too, as DOS has it.
  if (forWriting && (info.st_mode & 0222) == 0) {
    hostCalls().close(fd);
    throwDosError(kPermissionDenied);
  }
  return registerFile(number, fd, true, forWriting, chosen.hostPath);
}

// Asks the descriptor, so the answer stays the same when the file is renamed while open.
FileIdentity identityOfFile(int file) {
  struct stat info {};
  if (hostCalls().fstat(openFileOf(file).fd, &info) != 0) throwErrnoAsDosError(kDeviceIoError);
  return {info.st_dev, info.st_ino};
}

unsigned ownerOfFile(int file) {
  struct stat info {};
  if (hostCalls().fstat(openFileOf(file).fd, &info) != 0) throwErrnoAsDosError(kDeviceIoError);
  return info.st_uid;
}

// An existing file is emptied in place and keeps its inode; otherwise a new one is made. Either
// way it is registered for writing only, so readSpan and writeAtPlaces refuse it.
int createFile(const Bytes& path) {
  const int number = freeFileNumber();
  const Resolved resolved = resolveDosPath(path);
  if (resolved.isRoot) throwDosError(kPathFileAccessError);
  int fd = -1;
  if (resolved.exists) {
    checkReplaceable(resolved.hostPath);
    // Opened without O_TRUNC, so that the contents are not lost before keepOnlyRegular has
    // accepted the file.
    fd = hostCalls().open(resolved.hostPath.c_str(),
                          O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
    if (fd < 0) throwErrnoAsDosError(kPathFileAccessError);
    keepOnlyRegular(fd);
    if (hostCalls().ftruncate(fd, 0) != 0) {
      // close may change errno, so the cause is kept first.
      const int error = errno;
      hostCalls().close(fd);
      throw DosError(DiskError{numberOfHostError(error, kDeviceIoError), error, resolved.hostPath});
    }
  } else {
    const std::string hostPath = newEntryPath(resolved);
    // O_EXCL makes the open fail if the name has appeared since it was resolved, rather than write
    // over that file. What it creates is a regular file, so keepOnlyRegular is not needed here.
    fd = distrustKeptDirectoriesAfter(hostCalls().open(
        hostPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666));
    if (fd < 0) throwErrnoAsDosError(kPathFileAccessError);
    // The check needs the entry to exist, so it follows the creation; a refused file is closed and
    // removed again.
    if (!hasAlias(resolved.parentHost, baseName(hostPath), resolved.dosName)) {
      hostCalls().close(fd);
      removeHost(hostPath);
      throwDosError(kPathFileAccessError);
    }
    return registerFile(number, fd, false, true, hostPath);
  }
  return registerFile(number, fd, false, true, resolved.hostPath);
}

std::size_t readSpan(int file, std::int64_t offset, char* data, std::size_t count) {
  const OpenFile& open = openFileOf(file);
  if (!open.readable) throwDosError(kPermissionDenied);
  if (offset < 0) throwDosError(kIllegalFunctionCall);
  return readRaw(open, offset, data, count);
}

void readBytesInto(int file, std::int64_t offset, std::size_t count, Bytes& buffer) {
  // Sized for the full request, then cut to what was read: asking for 100 bytes with 30 left gives
  // 30. On a DosError the buffer is emptied, so no filler bytes pass for file data.
  buffer.resize(count);
  try {
    buffer.resize(readSpan(file, offset, buffer.data(), count));
  } catch (const DosError&) {
    buffer.clear();
    throw;
  }
}

Bytes readBytes(int file, std::int64_t offset, std::size_t count) {
  Bytes buffer;
  readBytesInto(file, offset, count, buffer);
  return buffer;
}

void writeSpan(int file, std::int64_t offset, const char* data, std::size_t count) {
  writeAll(openFileOf(file), offset, data, count);
}

void writeNext(int file, const Bytes& bytes) {
  writeNext(file, bytes.data(), bytes.size());
}

void writeNext(int file, const char* data, std::size_t count) {
  OpenFile& open = openFileOf(file);
  writeAll(open, open.position, data, count);
  // Moves on only once everything is written: after a failure the position is unchanged, and the
  // next call starts at the same offset. writeSpan does not touch it.
  open.position += static_cast<std::int64_t>(count);
}

void writeLine(int file, const Bytes& text) {
  writeNext(file, text + "\r\n");
}

// Asks the host each time and keeps no length, which is how writeAtPlaces notices a file that was
// cut meanwhile.
std::int64_t fileLength(int file) {
  struct stat info {};
  if (hostCalls().fstat(openFileOf(file).fd, &info) != 0) throwErrnoAsDosError(kDeviceIoError);
  return static_cast<std::int64_t>(info.st_size);
}

void closeFile(int file) {
  auto& files = diskState().files;
  const auto found = files.find(file);
  if (found == files.end()) throwDosError(kBadFileNumber);
  // Before the copy below, because unmapping changes the entry and the count of mapped windows.
  unmapWindow(found->second);
  // A copy, since erasing destroys the entry while its descriptor and path are still needed. The
  // number is thus free even if syncing or closing fails.
  const OpenFile open = found->second;
  files.erase(found);
  DiskError failure = open.written ? syncFailure(open) : DiskError{};
  // A sync failure takes precedence over one from close. EINTR is no failure here: Linux has
  // released the descriptor by then.
  if (hostCalls().close(open.fd) != 0 && !failure.failed() && errno != EINTR) {
    failure = hostFailure(kDeviceIoError, open.hostPath);
  }
  if (failure.failed()) throw DosError(failure);
}

// Goes on past failures and throws the first one once the table is empty. The loop ends because
// closeFile erases the entry before it throws for a failed sync or close.
void closeAll() {
  DiskError failure;
  while (!diskState().files.empty()) {
    try {
      closeFile(diskState().files.begin()->first);
    } catch (const DosError& error) {
      if (!failure.failed()) failure = error.failure;
    }
  }
  if (failure.failed()) throw DosError(failure);
}

unsigned newFilePermissions() {
  // The mask can only be read by setting it, so it is put back at once. A mask of 027 gives 0666 &
  // ~027, which is 0640.
  const mode_t mask = umask(022);
  umask(mask);
  return 0666 & ~mask;
}

void copyFileMetadataOf(int fromFile, int toFile, unsigned mask) {
  copyFileMetadata(openFileOf(fromFile).fd, openFileOf(toFile).fd, static_cast<mode_t>(mask));
}

void startWriteBack(int file, std::int64_t offset, std::int64_t length) {
  const auto& files = diskState().files;
  const auto found = files.find(file);
  // Only a hint, so an unknown number is ignored and not thrown for. A length of 0 is left out
  // because sync_file_range would take it as up to the end of the file.
  if (found == files.end() || offset < 0 || length <= 0) return;
#if defined(SYNC_FILE_RANGE_WRITE)
  // Starts the writing without waiting for it, and its result is not looked at; bringing the data
  // to the disk is left to the sync in closeFile.
  hostCalls().syncFileRange(found->second.fd, offset, length, SYNC_FILE_RANGE_WRITE);
#endif
}

bool lockFile(int file) {
  const OpenFile& open = openFileOf(file);
  if (hostCalls().flock(open.fd, LOCK_EX | LOCK_NB) == 0) return true;
  // False only when another open of the file holds the lock. Other failures, such as a file system
  // without locks, count as true, so true does not prove that a lock is held.
  return errno != EWOULDBLOCK;
}

Bytes hostNameOfFile(int file) {
  const OpenFile& open = openFileOf(file);
  return baseName(open.hostPath);
}

std::string hostPathBesideFile(int file, const Bytes& name) {
  const OpenFile& open = openFileOf(file);
  return joinHost(parentOf(open.hostPath), name);
}

// Compares device and inode together, as inode numbers are unique only within one device. A name
// that is gone or cannot be looked up counts as no longer the file's.
bool fileStillAtItsName(int file) {
  const OpenFile& open = openFileOf(file);
  struct stat opened {};
  struct stat named {};
  if (hostCalls().fstat(open.fd, &opened) != 0 ||
      hostCalls().stat(open.hostPath.c_str(), &named) != 0)
    return false;
  return opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

}  // namespace swaptex
