// A failure of the disk, as one value wherever it goes: the number BASIC
// knew it by (what the DOS view and the screen go by), the host's error
// number behind it (what it really was: a full disk, a quota and a file too
// large are one number to BASIC, three here), and the host path it
// concerned. The DOS view throws it (DosError); what reports a failure
// without throwing returns it.
#pragma once

#include <stdexcept>
#include <string>

namespace swaptex {

inline constexpr int kIllegalFunctionCall = 5;
inline constexpr int kBadFileNumber = 52;
inline constexpr int kFileNotFound = 53;
inline constexpr int kDeviceIoError = 57;
inline constexpr int kFileAlreadyExists = 58;
inline constexpr int kDiskFull = 61;
inline constexpr int kBadFileName = 64;
inline constexpr int kTooManyFiles = 67;
inline constexpr int kPermissionDenied = 70;
inline constexpr int kDiskNotReady = 71;
inline constexpr int kRenameAcrossDisks = 74;
inline constexpr int kPathFileAccessError = 75;
inline constexpr int kPathNotFound = 76;
// Not BASIC's: the entry at a chosen name is no longer the file chosen.
inline constexpr int kNotTheChosenFile = 200;
// Not BASIC's: the entry at a derived file's name is no longer the one whose
// mark was checked.
inline constexpr int kNotTheCheckedEntry = 201;

// What failed, where a caller's account depends on it.
enum class DiskCall { Other, FlushFile, FlushDirectory, FlushFileSystem };

struct DiskError {
  int number = 0;     // 0: no failure
  int hostError = 0;  // errno; 0 where the DOS view itself refused
  std::string hostPath;
  DiskCall call = DiskCall::Other;
  bool failed() const { return number != 0; }
};

struct DosError : std::runtime_error {
  explicit DosError(int errorNumber);
  explicit DosError(DiskError failure);
  int number;  // failure.number
  DiskError failure;
};

// The BASIC wording of an error number ("Path not found").
const char* dosErrorText(int number);
// The wording of a failure: BASIC's, or the host's where it says more
// ("Disk quota exceeded" and "File too large", not "Disk full").
std::string diskErrorText(const DiskError& failure);
// The number BASIC would give a host error; fallback for any other.
int numberOfHostError(int hostError, int fallback);
// The failure the host's errno of now stands for.
DiskError hostFailure(int fallback, const std::string& hostPath = {},
                      DiskCall call = DiskCall::Other);

}  // namespace swaptex
