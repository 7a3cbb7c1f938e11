#include "platform/standard_streams.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace swaptex {
namespace {

// The child's exit status says what went wrong: 0 for nothing, 10 + n when
// descriptor n is not what it should be.
[[noreturn]] void closeAndCheck(const std::vector<int>& toClose, const std::string& dataPath) {
  struct stat devNull {};
  if (stat("/dev/null", &devNull) != 0) _exit(2);
  // A descriptor the test runner left closed counts as closed too.
  bool closed[3] = {};
  struct stat before[3] = {};
  for (int fd = 0; fd <= 2; ++fd) closed[fd] = fstat(fd, &before[fd]) != 0;
  for (const int fd : toClose) {
    close(fd);
    closed[fd] = true;
  }
  if (!openClosedStandardStreams()) _exit(3);
  // The first file opened afterwards is the one that took a closed number.
  const int data = open(dataPath.c_str(), O_RDWR | O_CREAT, 0600);
  if (data <= 2) _exit(4);
  for (int fd = 0; fd <= 2; ++fd) {
    struct stat now {};
    const struct stat& expected = closed[fd] ? devNull : before[fd];
    if (fstat(fd, &now) != 0 || now.st_dev != expected.st_dev || now.st_ino != expected.st_ino) {
      _exit(10 + fd);
    }
  }
  // Input read from a stream given /dev/null ends at once; output written goes.
  char byte = 0;
  if (closed[0] && read(0, &byte, 1) != 0) _exit(5);
  for (const int fd : {1, 2}) {
    if (closed[fd] && write(fd, "x", 1) != 1) _exit(6);
  }
  _exit(0);
}

TEST(StandardStreamsDeathTest, AClosedStandardDescriptorGetsDevNullAndAnOpenOneStays) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string dataPath = ::testing::TempDir() + "standard_streams_data";
  const std::vector<std::vector<int>> cases = {{1}, {0, 2}, {0, 1, 2}, {}};
  for (const std::vector<int>& toClose : cases) {
    SCOPED_TRACE(::testing::PrintToString(toClose));
    EXPECT_EXIT(closeAndCheck(toClose, dataPath), ::testing::ExitedWithCode(0), "");
  }
  unlink(dataPath.c_str());
}

}  // namespace
}  // namespace swaptex
