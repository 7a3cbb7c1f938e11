// A failure keeps what the host said: errors BASIC had one number for are
// told apart in words, and those it had numbers for get them.
#include "platform/disk/disk_error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

namespace swaptex {
namespace {

TEST(DiskErrorTest, EachHostErrorKeepsItsOwnWords) {
  struct Case {
    int hostError;
    int number;
    std::string text;
  };
  const std::vector<Case> cases = {
      {ENOSPC, kDiskFull, "Disk full"},
      {EDQUOT, kDiskFull, "Disk quota exceeded"},
      {EFBIG, kDiskFull, "File too large"},
      {EEXIST, kFileAlreadyExists, "File already exists"},
      {EXDEV, kRenameAcrossDisks, "Rename across disks"},
      {ELOOP, kPathFileAccessError, "Too many links on the way"},
      {EISDIR, kPathFileAccessError, "Path/File access error"},
      {ENOENT, kFileNotFound, "File not found"},
      {EIO, kDeviceIoError, "Device I/O error"},
      {EOVERFLOW, kDeviceIoError, "Device I/O error"},  // the fallback's
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    errno = c.hostError;
    const DiskError failure = hostFailure(kDeviceIoError, "/a/b");
    EXPECT_EQ(failure.number, c.number);
    EXPECT_EQ(failure.hostError, c.hostError);
    EXPECT_EQ(failure.hostPath, "/a/b");
    EXPECT_EQ(diskErrorText(failure), c.text);
    const DosError thrown(failure);
    EXPECT_EQ(thrown.number, c.number);
    EXPECT_EQ(std::string(thrown.what()), c.text);
  }
  // The DOS view's own refusals have no host error behind them.
  EXPECT_EQ(diskErrorText(DosError(kBadFileName).failure), "Bad file name");
  EXPECT_FALSE(DiskError{}.failed());
}

}  // namespace
}  // namespace swaptex
