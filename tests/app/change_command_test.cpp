/*
 * Drives changeTextCommand from the file dialog to the result box with scripted input and real
 * files in a scratch directory. A test first queues its keys and clicks, then calls the command,
 * which takes them one by one as its windows ask. Input left over makes scriptFinished false, so a
 * window that failed to appear is noticed. Afterwards the tests look at the files, the tones, the
 * stored screens and state.boxLines, and compare the screen with the desktop saved in SetUp to
 * show that the windows were taken away again.
 */
#include "app/change_command.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "app/commands.h"
#include "mouse/mouse.h"
#include "platform/keyboard.h"
#include "tests/support/disk_fixture.h"
#include "tests/support/machine.h"

namespace swaptex {
namespace {

// From 800 to 1744 Hz, 17 tones fit 16 even steps of 59 Hz; the tests check only the count and
// both ends.
constexpr int kRisingTones = 17;
// From 800 down to 100 Hz, 29 tones fit 28 even steps of 25 Hz.
constexpr int kFallingTones = 29;

// File, Open from the desktop: the file-open dialog starts on the current
// directory with its first file highlighted, so Enter picks it.
class ChangeCommandTest : public testing::DiskFixture {
 protected:
  void SetUp() override {
    testing::freshMachine();
    DiskFixture::SetUp();
    // The boxes are closed before the command returns, so their text can be read only from the
    // screens kept here.
    machine().keepScreens = true;
    makeDir("work");
    setCurrent("work");
    // Set before paintDesktop, which is given this state; the desktop is saved last, as the
    // picture to return to.
    state.mousePresent = mouseReset() != 0 ? 1 : 0;
    paintDesktop(state);
    desktop = testing::screenBytes();
  }

  // The cast is valid only once freshMachine has installed the scripted backend, so SetUp calls
  // that first.
  ScriptedBackend& machine() { return static_cast<ScriptedBackend&>(backend()); }

  // Enter on the highlighted file, then the two texts.
  void chooseAndType(const Bytes& find, const Bytes& replace) {
    // This only queues input. The first Enter takes the highlighted file, so the file wanted must
    // be listed first; the last one confirms the prompt.
    machine().key(kKeyEnter).type(find).key(kKeyEnter).type(replace).key(kKeyEnter);
  }

  // A row of the result box as the program showed it (its lines stand on
  // rows 12 and 13).
  Bytes resultRow(int row) {
    // Newest first, so that after several runs the latest result box is found. Only a report of
    // changes has "Times" on row 13; without one the row comes back empty and the caller's check
    // fails.
    for (auto it = machine().screens.rbegin(); it != machine().screens.rend(); ++it) {
      const Bytes second = testing::rowTextIn(*it, 13, 1, 80);
      if (second.find("Times") != Bytes::npos) return testing::rowTextIn(*it, row, 1, 80);
    }
    return {};
  }

  // The backup and log of an earlier run would be listed first.
  void freshWork() const {
    // For example, letter.bak comes before letter.txt, and Enter would pick the backup.
    std::filesystem::remove_all(hostPath("work"));
    makeDir("work");
  }

  bool exists(const std::string& relative) const {
    return std::filesystem::exists(hostPath(relative));
  }

  ProgramState state;
  Bytes desktop;
};

TEST_F(ChangeCommandTest, ShorterReplacementIsPaddedAfterTheTextFileQuestion) {
  struct Case {
    const char* answer;
    Bytes padded;
  };
  // HI is three bytes shorter than hello, and the padding keeps the file's length: y pads with
  // spaces, n with zero bytes. The explicit 5 is needed because the text would otherwise end at
  // its first zero.
  for (const Case& c : {Case{"y", Bytes("HI   ")}, Case{"n", Bytes("HI\0\0\0", 5)}}) {
    freshWork();
    writeFile("work/letter.txt", "Hello, hello world. HELLO!\r\n");
    chooseAndType("hello", "HI");
    machine().key(kKeyEsc);  // closes the notice " Unable to determine "
    machine().type(c.answer);
    machine().key(kKeyEsc);  // closes the result box
    // The machine lasts through both passes; uncleared, the second would count 34 tones.
    machine().tones.clear();
    changeTextCommand(state);
    EXPECT_TRUE(machine().scriptFinished());
    EXPECT_EQ(readFile("work/letter.txt"),
              c.padded + ", " + c.padded + " world. " + c.padded + "!\r\n")
        << c.answer;
    EXPECT_EQ(readFile("work/letter.bak"), "Hello, hello world. HELLO!\r\n");
    const Bytes rule(75, '\xC4');
    // Positions count from 1 in the file: the second hello follows "Hello, " at 8, the third
    // follows 13 more bytes at 21.
    EXPECT_EQ(readFile("work/letter.log"),
              "Location log for C:\\WORK\\LETTER.TXT\r\n" + rule +
                  "\r\nHELLO found at  1 \r\nHELLO found at  8 \r\nHELLO found at  21 \r\n");
    ASSERT_EQ(machine().tones.size(), static_cast<std::size_t>(kRisingTones));
    EXPECT_EQ(machine().tones.front().hertz, 800);
    EXPECT_EQ(machine().tones.back().hertz, 1744);
    EXPECT_NE(resultRow(12).find("Changed >HELLO<"), Bytes::npos) << resultRow(12);
    // The box shows the replacement as written, padding included, not as typed.
    EXPECT_NE(resultRow(13).find("to >" + c.padded + "< 3 Times"), Bytes::npos);
    EXPECT_EQ(testing::screenBytes(), desktop);
    EXPECT_EQ(state.boxLines[1], "Changed >HELLO<");
  }
}

TEST_F(ChangeCommandTest, ProgramFilesArePaddedWithZerosWithoutAQuestion) {
  for (const Bytes& start : {Bytes("MZ"), Bytes("mz")}) {
    freshWork();
    writeFile("work/tool.exe", start + "..hello..");
    chooseAndType("HELLO", "HI");
    // This Esc is for the result box. A notice or question would use it up and leave the script
    // short.
    machine().key(kKeyEsc);
    changeTextCommand(state);
    EXPECT_TRUE(machine().scriptFinished());
    EXPECT_EQ(readFile("work/tool.exe"), start + ".." + Bytes("HI\0\0\0", 5) + "..");
  }
}

TEST_F(ChangeCommandTest, ALongerReplacementIsRefusedAndThePromptComesBack) {
  writeFile("work/a.txt", "abc");
  // Refused: the notice, then a fresh prompt; equal lengths need no question.
  machine().key(kKeyEnter).type("ab").key(kKeyEnter).type("xyz").key(kKeyEnter);
  machine().key(kKeyEsc);
  // No Enter for the dialog here: the file stays chosen and only the two texts are asked for
  // again.
  machine().type("abc").key(kKeyEnter).type("XyZ").key(kKeyEnter);
  machine().key(kKeyEsc);
  changeTextCommand(state);
  EXPECT_TRUE(machine().scriptFinished());
  EXPECT_EQ(readFile("work/a.txt"), "XyZ");
  bool refusalShown = false;
  for (const auto& screen : machine().screens) {
    for (int row = 1; row <= 25; ++row) {
      if (testing::rowTextIn(screen, row, 1, 80).find("bigger string.") != Bytes::npos)
        refusalShown = true;
    }
  }
  EXPECT_TRUE(refusalShown);
  EXPECT_EQ(testing::screenBytes(), desktop);
}

TEST_F(ChangeCommandTest, BlankTextsEndTheCommandSilently) {
  writeFile("work/a.txt", "abc");
  for (const Bytes& find : {Bytes(""), Bytes("   ")}) {
    // No key is queued for closing a box, so a message here would run the script out.
    machine().key(kKeyEnter).type(find).key(kKeyEnter).type("x").key(kKeyEnter);
    changeTextCommand(state);
    EXPECT_TRUE(machine().scriptFinished());
    EXPECT_EQ(readFile("work/a.txt"), "abc");
    EXPECT_FALSE(exists("work/a.bak"));
    EXPECT_EQ(testing::screenBytes(), desktop);
  }
  machine().key(kKeyEnter).key(kKeyEsc);  // Esc in the prompt
  changeTextCommand(state);
  EXPECT_FALSE(exists("work/a.bak"));
  EXPECT_TRUE(machine().tones.empty());

  // Both texts committed (Tab), then Esc or the prompt's close box: still
  // nothing is changed.
  const std::function<void()> cancels[] = {[&] { machine().key(kKeyEsc); },
                                           [&] { machine().click(6, 11); }};
  for (const auto& cancel : cancels) {
    // Tab commits the second text without confirming the prompt, where Enter would start the
    // change.
    machine().key(kKeyEnter).type("abc").key(kKeyEnter).type("xyz").key(kKeyTab);
    cancel();
    changeTextCommand(state);
    EXPECT_TRUE(machine().scriptFinished());
    EXPECT_EQ(readFile("work/a.txt"), "abc");
    EXPECT_FALSE(exists("work/a.bak"));
    EXPECT_EQ(testing::screenBytes(), desktop);
  }
  // The tones are not cleared in this test, so this covers all five runs.
  EXPECT_TRUE(machine().tones.empty());
}

TEST_F(ChangeCommandTest, NoMatchSoundsTheFallingSweepAndSaysSo) {
  writeFile("work/a.txt", "nothing here");
  chooseAndType("zz", "yy");
  machine().key(kKeyEsc);
  changeTextCommand(state);
  ASSERT_EQ(machine().tones.size(), static_cast<std::size_t>(kFallingTones));
  EXPECT_EQ(machine().tones.front().hertz, 800);
  EXPECT_EQ(machine().tones.back().hertz, 100);
  // The lines of the box are counted from 1, and state keeps them after the box has closed.
  EXPECT_EQ(state.boxLines[1], "Match Not Found");
  EXPECT_EQ(state.boxLines[2], "in C:\\WORK\\A.TXT");
  EXPECT_EQ(readFile("work/a.txt"), "nothing here");
  EXPECT_EQ(testing::screenBytes(), desktop);
}

TEST_F(ChangeCommandTest, ARerunOverTheReplacementSaysSoAndKeepsTheBackup) {
  // Z.AAA is listed before its own backup and log.
  writeFile("work/z.aaa", "abc ABC");
  chooseAndType("abc", "XYZ");
  machine().key(kKeyEsc);
  changeTextCommand(state);
  ASSERT_EQ(readFile("work/z.aaa"), "XYZ XYZ");
  machine().tones.clear();
  // The input of two runs is queued together, and each call takes its own part. The first finds no
  // abc any more; the second finds XYZ twice, already reading as the replacement. Neither may
  // replace z.bak, which holds the only copy of the original text.
  chooseAndType("abc", "XYZ");
  machine().key(kKeyEsc);
  chooseAndType("xyz", "XYZ");
  machine().key(kKeyEsc);
  changeTextCommand(state);
  changeTextCommand(state);
  EXPECT_EQ(state.boxLines[1], "2 occurrences already read XYZ; nothing changed");
  EXPECT_EQ(readFile("work/z.aaa"), "XYZ XYZ");
  EXPECT_EQ(readFile("work/z.bak"), "abc ABC");
  // Both reruns changed nothing, so each sounds the falling sweep: 58 tones.
  EXPECT_EQ(machine().tones.size(), static_cast<std::size_t>(2 * kFallingTones));
}

TEST_F(ChangeCommandTest, WhereTonesDoNotSoundTheSweepIsOneBell) {
  for (const Bytes content : {"an abc", "nothing here"}) {
    SCOPED_TRACE(content);
    freshWork();
    machine().tonesSound = false;
    // The count carries over between passes, so it starts again from zero; a match and no match
    // must both ring exactly once.
    machine().bells = 0;
    writeFile("work/a.txt", content);
    chooseAndType("abc", "xyz");
    machine().key(kKeyEsc);
    changeTextCommand(state);
    EXPECT_TRUE(machine().tones.empty());
    EXPECT_EQ(machine().bells, 1);
  }
}

TEST_F(ChangeCommandTest, CancelAndNamesThatAreNoFileTouchNothing) {
  makeDir("work/sub");
  writeFile("work/a.txt", "abc");
  machine().key(kKeyEsc);
  changeTextCommand(state);
  EXPECT_TRUE(machine().scriptFinished());
  struct Case {
    Bytes typed;
    Bytes message;
  };
  // An old backup with known text shows at the end that no refused name caused a.bak to be written
  // again.
  writeFile("work/a.bak", "old backup");
  writeFile("work/locked.txt", "abc");
  std::filesystem::permissions(hostPath("work/locked.txt"), std::filesystem::perms::owner_read |
                                                                std::filesystem::perms::group_read);
  writeFile("work/busy.txt", "abc");
  const int busy = open(hostPath("work/busy.txt").c_str(), O_RDONLY);
  // A flock belongs to the open file description, so this one conflicts with a second open even
  // within the same process. It must stay held until all cases have run.
  ASSERT_EQ(flock(busy, LOCK_EX | LOCK_NB), 0);
  for (const Case& c :
       {Case{"SUB", "That is a directory"}, Case{"*.TXT", "That is a file pattern"},
        Case{"MISSING.TXT", "File not found"}, Case{"A.BAK", "That is a backup or a log"},
        Case{"LOCKED.TXT", "That file is read-only"},
        Case{"BUSY.TXT", "That file is in use by another change"}}) {
    // Otherwise a message from an earlier case could be taken for this one's.
    machine().screens.clear();
    machine().key(kKeyTab).key(kKeyTab);  // to the file-name field
    // A full 8.3 name has 12 characters, so 13 backspaces clear any such name from the field.
    for (int i = 0; i < 13; ++i) machine().key(kKeyBackspace);
    machine().type(c.typed).click(19, 13);  // the Open button
    machine().key(kKeyEsc);                 // closes the error box
    changeTextCommand(state);
    EXPECT_TRUE(machine().scriptFinished()) << c.typed;
    bool shown = false;
    for (const auto& screen : machine().screens) {
      for (int row = 1; row <= 25; ++row) {
        if (testing::rowTextIn(screen, row, 1, 80).find(c.message) != Bytes::npos) shown = true;
      }
    }
    EXPECT_TRUE(shown) << c.typed;
    EXPECT_EQ(testing::screenBytes(), desktop) << c.typed;
  }
  close(busy);
  EXPECT_EQ(chosenFileProblem("C:\\WORK\\A.TXT"), "");
  // Closing the descriptor released the lock, so the same name is now accepted.
  EXPECT_EQ(chosenFileProblem("C:\\WORK\\BUSY.TXT"), "");
  EXPECT_EQ(readFile("work/a.txt"), "abc");
  EXPECT_EQ(readFile("work/a.bak"), "old backup");
  EXPECT_EQ(readFile("work/locked.txt"), "abc");
  EXPECT_FALSE(exists("work/locked.bak"));
  EXPECT_FALSE(exists("work/sub.bak"));
}

TEST_F(ChangeCommandTest, EscInTheTextFileQuestionLeavesTheFileAlone) {
  // Esc and the close box must both cancel the whole command, not count as the answer n, which
  // would pad with zeros.
  for (const bool byMouse : {false, true}) {
    freshWork();
    writeFile("work/letter.txt", "Hello!");
    chooseAndType("hello", "HI");
    machine().key(kKeyEsc);  // closes the notice " Unable to determine "
    if (byMouse) {
      machine().click(10, 26);  // the question's close box
    } else {
      machine().key(kKeyEsc);
    }
    changeTextCommand(state);
    EXPECT_TRUE(machine().scriptFinished()) << byMouse;
    EXPECT_EQ(readFile("work/letter.txt"), "Hello!");
    // Neither a backup nor a log exists, so the question has to be settled before anything is
    // written.
    EXPECT_FALSE(exists("work/letter.bak"));
    EXPECT_FALSE(exists("work/letter.log"));
    EXPECT_TRUE(machine().tones.empty());
    EXPECT_EQ(testing::screenBytes(), desktop);
  }
}

}  // namespace
}  // namespace swaptex
