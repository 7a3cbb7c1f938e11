// Whose a backup or a log is, is told by the file itself: a user's own
// files at those names are never written, a backup proves itself before it
// is put back, and a name taken while a run works never lends it another
// file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/change_engine.h"
#include "app/command_line.h"
#include "command_line_run.h"
#include "failure_box.h"
#include "mouse/mouse.h"
#include "platform/disk/disk.h"
#include "platform/keyboard.h"
#include "tests/support/disk_fixture.h"
#include "tests/support/disk_hooks.h"
#include "tests/support/disk_state.h"
#include "tests/support/machine.h"
#include "tests/support/scripted_backend.h"

namespace swaptex {
namespace {

namespace fs = std::filesystem;

class DerivedFilesTest : public testing::DiskFixture {
 protected:
  void SetUp() override {
    DiskFixture::SetUp();
    mouseReset();
    machine.keepScreens = true;
  }

  testing::CommandLineOutcome run(const std::vector<std::string>& arguments) {
    return testing::runArguments(arguments);
  }

  // The change as File, Open makes it; a failure box is closed with Esc.
  std::int64_t screenChange(const Bytes& dosPath, const Bytes& find, const Bytes& replace) {
    machine.key(kKeyEsc);
    machine.screens.clear();
    Bytes findText = find;
    return replaceInFile(dosPath, findText, replace, 1);
  }

  // Every entry under the root with its bytes.
  std::map<std::string, std::string> contents() const {
    std::map<std::string, std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      const std::string name = entry.path().string().substr(root.size() + 1);
      found[name] = entry.is_directory() ? "<dir>" : readFile(name);
    }
    return found;
  }

  ScriptedBackend& machine = testing::freshMachine();
};

TEST_F(DerivedFilesTest, AUsersOwnLogAndBackupBesideTheFileAreNeverWritten) {
  struct Case {
    std::string name;
    bool log, backup;
  };
  const Case cases[] = {{"a log", true, false}, {"a backup", false, true}, {"both", true, true}};
  for (const Case& c : cases) {
    for (const bool screen : {false, true}) {
      SCOPED_TRACE(c.name + (screen ? " on the screen" : " on the command line"));
      for (const auto& entry : fs::directory_iterator(root)) fs::remove_all(entry.path());
      writeFile("build.sh", "old code");
      if (c.log) writeFile("build.log", "IMPORTANT");
      if (c.backup) writeFile("build.bak", "my notes");
      const auto before = contents();
      const std::string taken = hostPath(c.backup ? "build.bak" : "build.log");
      if (screen) {
        EXPECT_EQ(screenChange("C:\\BUILD.SH", "old", "new"), kChangeFailed);
        const std::string box = testing::failureBoxText(machine);
        EXPECT_NE(box.find(c.backup ? "BUILD.BAK" : "BUILD.LOG"), std::string::npos) << box;
        EXPECT_NE(box.find("Move it aside to change the file."), std::string::npos) << box;
      } else {
        const auto outcome = run({"old", "new", hostPath("build.sh")});
        EXPECT_EQ(outcome.status, kExitTrouble);
        EXPECT_NE(outcome.err.find(taken), std::string::npos) << outcome.err;
        EXPECT_NE(outcome.err.find("Move it aside, or use --backup-dir."), std::string::npos)
            << outcome.err;
      }
      EXPECT_EQ(contents(), before);
    }
  }
  // The way out: backups elsewhere.
  makeDir("keep");
  EXPECT_EQ(run({"--backup-dir", hostPath("keep"), "old", "new", hostPath("build.sh")}).status,
            kExitChanged);
  EXPECT_EQ(readFile("build.sh"), "new code");
  EXPECT_EQ(readFile("build.log"), "IMPORTANT");
  EXPECT_EQ(readFile("build.bak"), "my notes");
}

// The repair the manual gives: the backup moved back over its file. The
// file is then no backup of anything; its next change makes a new one.
TEST_F(DerivedFilesTest, ABackupMovedBackOverItsFileIsTheFileAgain) {
  writeFile("notes.txt", "hello there");
  ASSERT_EQ(run({"hello", "HOWDY", hostPath("notes.txt")}).status, kExitChanged);
  fs::rename(hostPath("notes.bak"), hostPath("notes.txt"));
  EXPECT_EQ(readFile("notes.txt"), "hello there");
  EXPECT_EQ(run({"--restore", hostPath("notes.txt")}).status, kExitTrouble);
  ASSERT_EQ(run({"hello", "HOWDY", hostPath("notes.txt")}).status, kExitChanged);
  EXPECT_EQ(readFile("notes.bak"), "hello there");
  // The new backup is notes.txt's own: notes.md may not take it.
  writeFile("notes.md", "hello again");
  EXPECT_EQ(run({"hello", "HOWDY", hostPath("notes.md")}).status, kExitTrouble);
  EXPECT_EQ(run({"--restore", hostPath("notes.txt")}).status, kExitChanged);
  EXPECT_EQ(readFile("notes.txt"), "hello there");
}

// Where the file system keeps no marks, the log's heading tells whose the
// log is, and the backup beside it is that file's.
TEST_F(DerivedFilesTest, WithoutMarksTheLogsHeadingIsTheProof) {
  testing::diskHooks().attributesUnsupported = true;
  writeFile("notes.txt", "hello there");
  ASSERT_EQ(run({"hello", "HOWDY", hostPath("notes.txt")}).status, kExitChanged);
  writeFile("notes.txt", "hello again");
  ASSERT_EQ(run({"hello", "HOWDY", hostPath("notes.txt")}).status, kExitChanged);
  EXPECT_EQ(readFile("notes.bak"), "hello again");
  // Another file of the stem, or no log to tell: refused.
  writeFile("notes.md", "hello too");
  auto before = contents();
  EXPECT_EQ(run({"hello", "HOWDY", hostPath("notes.md")}).status, kExitTrouble);
  EXPECT_EQ(run({"--restore", hostPath("notes.md")}).status, kExitTrouble);
  EXPECT_EQ(contents(), before);
  fs::remove(hostPath("notes.log"));
  before = contents();
  EXPECT_EQ(run({"hello", "HOWDY", hostPath("notes.md")}).status, kExitTrouble);
  EXPECT_EQ(run({"--restore", hostPath("notes.md")}).status, kExitTrouble);
  EXPECT_EQ(contents(), before);
  // A user's own log is no proof.
  writeFile("build.sh", "old code");
  writeFile("build.log", "IMPORTANT");
  EXPECT_EQ(run({"old", "new", hostPath("build.sh")}).status, kExitTrouble);
  EXPECT_EQ(readFile("build.log"), "IMPORTANT");
}

// Another program makes files that take the chosen file's short name and
// those of its backup and log while the run looks at the directory, at each
// of its listings in turn: none of them is written, and the changed file
// restores.
TEST_F(DerivedFilesTest, AShortNameTakenAtAnyListingLendsNoOtherFilesNames) {
  const std::string original = "hello there";
  writeFile("longfilename.txt", original);
  const Bytes alias = aliasOfHostEntry(root, "longfilename.txt");
  ASSERT_NE(alias.find('~'), Bytes::npos) << alias;
  const Bytes stem = alias.substr(0, alias.find('.'));
  const std::vector<std::string> others = {stem + ".TXT", stem + ".BAK", stem + ".LOG"};
  for (int at = 1;; ++at) {
    SCOPED_TRACE("taken at listing " + std::to_string(at));
    for (const auto& entry : fs::directory_iterator(root)) fs::remove_all(entry.path());
    writeFile("longfilename.txt", original);
    freshDiskState();
    // A small directory is listed again after each change of the program's
    // own, so that the run looks at it many times.
    testing::diskHooks().directoriesLookLarge = false;
    int listings = 0;
    testing::diskHooks().listing = [&](int) {
      if (++listings != at) return;
      for (const std::string& name : others) writeFile(name, "other " + name);
    };
    const auto outcome = run({"hello", "HOWDY", hostPath("longfilename.txt")});
    testing::diskHooks().listing = nullptr;
    if (outcome.status == kExitChanged) {
      EXPECT_EQ(readFile("longfilename.txt"), "HOWDY there");
      const auto restore = run({"--restore", hostPath("longfilename.txt")});
      EXPECT_EQ(restore.status, kExitChanged) << restore.err;
      EXPECT_EQ(readFile("longfilename.txt"), original);
    } else {
      EXPECT_EQ(outcome.status, kExitTrouble) << outcome.err;
      EXPECT_EQ(readFile("longfilename.txt"), original);
    }
    if (listings < at) break;
    for (const std::string& name : others) {
      EXPECT_EQ(readFile(name), "other " + name) << name;
    }
  }
}

}  // namespace
}  // namespace swaptex
