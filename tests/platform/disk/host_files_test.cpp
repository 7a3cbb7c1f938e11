/*
 * Checks directory access through a held HostDirectory and whole-file reading against real files
 * made by the fixture. A walk opens a top directory, then lists it, asks for the kind of an entry
 * and opens subdirectories relative to that handle, so the path is not looked up again. Failures
 * are compared as a whole: the errno value, the failed state and the host path to be shown.
 */
#include "platform/disk/host_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/disk_fixture.h"

namespace swaptex {
namespace {

using HostFilesTest = testing::DiskFixture;

// Sorted because the host lists entries in no fixed order. A failed listing is recorded without
// stopping the test, and whatever names were gathered are returned.
std::vector<std::string> sortedNames(const HostDirectory& directory) {
  std::vector<std::string> names;
  EXPECT_FALSE(namesInHostDirectory(directory, names).failed());
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(HostFilesTest, AWalkEntersEachSubdirectoryFromItsParentAndNeverThroughALink) {
  writeFile("top/sub/inner.txt", "x");
  writeFile("top/file.txt", "x");
  // The target is relative, so the link still leads to a real directory after the rename below;
  // the refusal to open it cannot come from a dangling link.
  ASSERT_EQ(symlink("sub", hostPath("top/link").c_str()), 0);
  HostDirectory top;
  ASSERT_FALSE(openHostDirectory(hostPath("top"), top).failed());
  // The walk holds the directory, not its path: moved, it is still the one.
  ASSERT_EQ(std::rename(hostPath("top").c_str(), hostPath("moved").c_str()), 0);
  EXPECT_EQ(sortedNames(top), (std::vector<std::string>{"file.txt", "link", "sub"}));
  // Listed again, from its start.
  EXPECT_EQ(sortedNames(top), (std::vector<std::string>{"file.txt", "link", "sub"}));

  struct Case {
    const char* name;
    EntryKind kind;
    int kindError;
    int openError;
  };
  for (const Case& entry :
       {Case{"sub", EntryKind::Directory, 0, 0}, Case{"link", EntryKind::Link, 0, ELOOP},
        Case{"file.txt", EntryKind::RegularFile, 0, ENOTDIR},
        Case{"gone", EntryKind::None, ENOENT, ENOENT}}) {
    SCOPED_TRACE(entry.name);
    // A failure names the entry by the path the walk was opened under.
    const std::string shownPath = hostPath("top/") + entry.name;
    // Special is the kind of no case here, so a match proves that the call wrote its result, even
    // None for the missing entry.
    EntryKind kind = EntryKind::Special;
    const DiskError kindFailure = hostEntryKindIn(top, entry.name, kind);
    EXPECT_EQ(kindFailure.hostError, entry.kindError);
    EXPECT_EQ(kindFailure.failed(), entry.kindError != 0);
    EXPECT_EQ(kindFailure.hostPath, entry.kindError != 0 ? shownPath : "");
    EXPECT_EQ(kind, entry.kind);
    HostDirectory opened;
    const DiskError openFailure = openHostSubdirectory(top, entry.name, opened);
    EXPECT_EQ(openFailure.hostError, entry.openError);
    EXPECT_EQ(openFailure.failed(), entry.openError != 0);
    EXPECT_EQ(openFailure.hostPath, entry.openError != 0 ? shownPath : "");
    // After a refused open the descriptor stays negative, and the close at the end of the pass is
    // given that unopened directory too.
    EXPECT_EQ(opened.fd >= 0, entry.openError == 0);
    if (entry.openError == 0) {
      EXPECT_EQ(sortedNames(opened), std::vector<std::string>{"inner.txt"});
    }
    closeHostDirectory(opened);
  }
  closeHostDirectory(top);
  EXPECT_EQ(top.fd, -1);
}

TEST_F(HostFilesTest, AFileIsReadWholePastOneReadOrTheHostSaysWhyNot) {
  std::string bytes(200'000, 'n');
  // A NUL inside the data would cut the text to 150,000 bytes if its length were taken from a
  // terminator.
  bytes[150'000] = '\0';
  writeFile("names", bytes);
  makeDir("directory");
  std::string text;
  EXPECT_FALSE(readWholeHostFile(hostPath("names"), text).failed());
  EXPECT_EQ(text, bytes);
  const DiskError missing = readWholeHostFile(hostPath("missing"), text);
  EXPECT_EQ(missing.hostError, ENOENT);
  EXPECT_EQ(missing.number, kFileNotFound);
  EXPECT_EQ(missing.hostPath, hostPath("missing"));
  // Linux lets a directory be opened for reading and reports EISDIR at the read, so success in
  // opening does not settle the matter.
  const DiskError directory = readWholeHostFile(hostPath("directory"), text);
  EXPECT_EQ(directory.hostError, EISDIR);
  EXPECT_EQ(directory.number, kPathFileAccessError);
  EXPECT_EQ(directory.hostPath, hostPath("directory"));
}

}  // namespace
}  // namespace swaptex
