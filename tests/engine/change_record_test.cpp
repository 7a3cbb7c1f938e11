#include "engine/change_record.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/disk/disk.h"
#include "tests/support/disk_fixture.h"

namespace swaptex {
namespace {

namespace fs = std::filesystem;

class ChangeRecordTest : public testing::DiskFixture {
 protected:
  ChangeRecord recordOfLetter() const {
    writeFile("letter.txt", "abc");
    const int file = openFileForReading("C:\\LETTER.TXT");
    ChangeRecord record = changeRecordOf(file);
    closeFile(file);
    return record;
  }
};

// Records left by older runs must still be found: the name and the text are
// fixed to the byte.
TEST_F(ChangeRecordTest, NameAndTextStayAsOlderRunsWroteThem) {
  ChangeRecord record = recordOfLetter();
  EXPECT_EQ(record.hostPath, hostPath(".swaptex-unfinished-13c19825a2a5271b"));
  record.backup = {2049, 1234567};
  // A path may hold a line break: the line runs to the end.
  record.backupPath = "/backups/letter\n.bak";
  writeChangeRecord(record);
  EXPECT_EQ(readFile(".swaptex-unfinished-13c19825a2a5271b"),
            "A change of this file did not finish:\nletter.txt\n"
            "backup 2049 1234567\nbackup-path /backups/letter\n.bak\n");
  const RecordFound found = findChangeRecord(record, geteuid());
  EXPECT_TRUE(found.present);
  EXPECT_FALSE(found.foreign);
  EXPECT_FALSE(found.unreadable);
  EXPECT_EQ(found.backup, record.backup);
  EXPECT_EQ(found.backupPath, record.backupPath);
  removeChangeRecord(record);
  EXPECT_FALSE(changeRecorded(record));
}

TEST_F(ChangeRecordTest, WhatIsAtTheNameDecidesWhatIsFound) {
  const ChangeRecord record = recordOfLetter();
  const std::string name = ".swaptex-unfinished-13c19825a2a5271b";
  struct Case {
    const char* what;
    std::string content;  // "" for a directory at the name
    bool present;
    bool unreadable;
  };
  const Case cases[] = {
      // The oldest records name no backup.
      {"no backup named", "A change of this file did not finish:\nletter.txt\n", true, false},
      // Another name of the same hash: not this file's.
      {"another file's", "A change of this file did not finish:\nother.txt\n", false, false},
      {"a directory", "", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(hostPath(name));
    if (c.content.empty()) {
      makeDir(name);
    } else {
      writeFile(name, c.content);
    }
    const RecordFound found = findChangeRecord(record, geteuid());
    EXPECT_EQ(found.present, c.present);
    EXPECT_EQ(found.unreadable, c.unreadable);
    EXPECT_EQ(found.foreign, c.unreadable);
    EXPECT_EQ(found.backup, FileIdentity{});
    EXPECT_EQ(found.backupPath, "");
  }
}

}  // namespace
}  // namespace swaptex
