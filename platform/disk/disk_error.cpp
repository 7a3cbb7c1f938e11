/*
 * Turns failed host calls into the numbered errors that callers catch. A failing call leaves its
 * reason in errno; hostFailure maps that to a number and keeps the raw code, path and kind of call
 * beside it, and DosError carries the result with a message built from both. Errors raised by
 * number alone have host code 0, so their text comes from the number.
 */
#include "platform/disk/disk_error.h"

#include <cerrno>

#include "platform/disk/disk_internal.h"

namespace swaptex {

DosError::DosError(int errorNumber) : DosError(DiskError{errorNumber, 0, {}, DiskCall::Other}) {}

// The base is built before the members, so the text is made while failure_ is still whole; only
// then is it moved from.
DosError::DosError(DiskError failure_)
    : std::runtime_error(diskErrorText(failure_)),
      number(failure_.number),
      failure(std::move(failure_)) {}

[[noreturn]] void throwDosError(int number) {
  throw DosError(number);
}

// Call it straight after the failing host call, since errno is read only inside hostFailure.
[[noreturn]] void throwErrnoAsDosError(int fallback, const std::string& hostPath) {
  throw DosError(hostFailure(fallback, hostPath));
}

const char* dosErrorText(int number) {
  switch (number) {
    case kIllegalFunctionCall:
      return "Illegal function call";
    case kBadFileNumber:
      return "Bad file number";
    case kFileNotFound:
      return "File not found";
    case kDeviceIoError:
      return "Device I/O error";
    case kFileAlreadyExists:
      return "File already exists";
    case kDiskFull:
      return "Disk full";
    case kBadFileName:
      return "Bad file name";
    case kTooManyFiles:
      return "Too many files";
    case kPermissionDenied:
      return "Permission denied";
    case kDiskNotReady:
      return "Disk not ready";
    case kRenameAcrossDisks:
      return "Rename across disks";
    case kPathFileAccessError:
      return "Path/File access error";
    case kPathNotFound:
      return "Path not found";
    case kNotTheChosenFile:
      return "Another file is now at the name chosen";
    case kNotTheCheckedEntry:
      return "Another file took the name since it was checked";
    default:
      return "Unprintable error";
  }
}

// The host code goes first where it says more than the number: EDQUOT is numbered kDiskFull but
// reads "Disk quota exceeded".
std::string diskErrorText(const DiskError& failure) {
  switch (failure.hostError) {
    case EDQUOT:
      return "Disk quota exceeded";
    case EFBIG:
      return "File too large";
    case ELOOP:
      return "Too many links on the way";
    default:
      return dosErrorText(failure.number);
  }
}

int numberOfHostError(int hostError, int fallback) {
  switch (hostError) {
    case ENOENT:
      return kFileNotFound;
    case ENOTDIR:
      return kPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
    case ETXTBSY:
      return kPermissionDenied;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return kDiskFull;
    case EMFILE:
    case ENFILE:
      return kTooManyFiles;
    case EEXIST:
      return kFileAlreadyExists;
    case EXDEV:
      return kRenameAcrossDisks;
    // ELOOP is also what an open that refuses links gives for a link at the name.
    case EISDIR:
    case ELOOP:
    case ENXIO:
    case ENODEV:
      return kPathFileAccessError;
    case ENAMETOOLONG:
      return kBadFileName;
    case EIO:
      return kDeviceIoError;
    default:
      return fallback;
  }
}

DiskError hostFailure(int fallback, const std::string& hostPath, DiskCall call) {
  // Saved first, because copying the path below may allocate and change errno.
  const int hostError = errno;
  return DiskError{numberOfHostError(hostError, fallback), hostError, hostPath, call};
}

}  // namespace swaptex
