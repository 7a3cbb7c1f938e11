/*
 * Runs the file open dialog against a scripted machine and a small directory tree on the host
 * disk, and checks the name it returns, the cells it draws, the bells it rings and the time it
 * takes. A test lays out the disk, calls restart() for a new machine and a patterned screen,
 * queues keys, clicks or wheel notches on that machine, then calls run(). Input must be queued
 * after restart(), because it belongs to the machine that restart() has just installed. A run ends
 * with a name, or with ScriptExhausted when the dialog asks for more input than was queued; the
 * latter is how a screen is examined while the dialog is still open.
 */
#include "filedialog/file_open_dialog.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <functional>

#include "filedialog/directory_lists.h"
#include "mouse/mouse.h"
#include "platform/disk/disk.h"
#include "platform/timing.h"
#include "tests/support/disk_fixture.h"
#include "tests/support/disk_hooks.h"
#include "tests/support/disk_state.h"
#include "tests/support/machine.h"

namespace swaptex {
namespace {

using testing::rowText;
using testing::screenBytes;

// Used for the unfilled part of the name field and for the scroll bar's track. The field is 48
// columns wide, so the 13 characters of C:\WORK\A.TXT are followed by shades(35).
Bytes shades(int count) {
  return Bytes(static_cast<std::size_t>(count), '\xB0');
}

// C:\ROOT.TXT, C:\OTHER\, and the current directory C:\WORK\ with three
// files and a subdirectory of three more.
class FileOpenDialogTest : public testing::DiskFixture {
 protected:
  // The tree is chosen so that a result shows where the dialog stood: A.TXT comes first in WORK,
  // P.TXT in SUB, and ROOT.TXT is the root's file. The .DAT files are there to be filtered out by
  // *.TXT, and OTHER sorts before WORK, so End in the root's directory list reaches WORK.
  void SetUp() override {
    DiskFixture::SetUp();
    writeFile("ROOT.TXT");
    makeDir("OTHER");
    writeFile("WORK/A.TXT");
    writeFile("WORK/B.TXT");
    writeFile("WORK/C.DAT");
    writeFile("WORK/SUB/P.TXT");
    writeFile("WORK/SUB/Q.TXT");
    writeFile("WORK/SUB/R.DAT");
    setCurrent("WORK");
    restart(true);
  }

  // A fresh screen and script; the disk stays as it is.
  void restart(bool mouse) {
    // The old pointer is replaced here, so a script queued before this call would not reach the
    // dialog.
    machine = &testing::freshMachine();
    // Has to be set before mouseReset(), whose answer is what run() passes to the dialog.
    machine->mouse = mouse;
    mousePresent = mouseReset();
    // Letters change from row to row and attributes from column to column, so a background put
    // back one row or column off no longer matches the earlier screen. Row 4, column 9, for
    // example, holds 'e' with attribute 0x11.
    for (int row = 1; row <= kScreenRows; ++row) {
      for (int column = 1; column <= kScreenColumns; ++column) {
        console().cells[cellOffset(row, column)] = static_cast<std::uint8_t>('a' + row % 26);
        console().cells[cellOffset(row, column) + 1] = static_cast<std::uint8_t>(0x10 + column % 8);
      }
    }
  }

  Bytes run() {
    // A value the dialog would not return by itself, so a name it left untouched is not mistaken
    // for a choice or a cancel.
    Bytes name = "unchanged";
    // The three colours reappear in the checks: 0x70 for ordinary text, 0x0E for the highlighted
    // entry and 0x4F for a button's face.
    fileOpenDialog(name, mousePresent, 0x70, 0x0E, 0x4F, 1, 1);
    return name;
  }

  // Runs the dialog until its script runs out; the screen is left as the
  // dialog showed it while it waited.
  void runUntilTheScriptEnds() { EXPECT_THROW(run(), ScriptExhausted); }

  // Borrowed from freshMachine() and valid for the current restart(); nothing here frees it.
  ScriptedBackend* machine = nullptr;
  int mousePresent = 0;
};

// Also the map for the coordinates used in the other tests: the close box is at row 4, columns 10
// to 12, the field at row 6, columns 22 to 69, the first files at rows 9 to 11, the directories
// from column 59, and the buttons on row 19 from columns 13 and 24.
TEST_F(FileOpenDialogTest, OpensOnTheCurrentDirectoryWithTheFirstFileHighlighted) {
  runUntilTheScriptEnds();
  EXPECT_EQ(rowText(4, 9, 14), "\xDA[\xFE]\xC4\xC4");
  EXPECT_EQ(rowText(4, 71, 71), "\xBF");
  EXPECT_EQ(attributeAt(5, 72), 8);  // the shadow
  EXPECT_EQ(rowText(6, 11, 20), "File Name:");
  EXPECT_EQ(attributeAt(6, 11), 0x7F);
  EXPECT_EQ(rowText(6, 22, 70), "C:\\WORK\\A.TXT" + shades(35) + " ");
  EXPECT_EQ(attributeAt(6, 22), 0x70);
  EXPECT_EQ(rowText(9, 12, 25), " A.TXT        ");
  EXPECT_EQ(attributeAt(9, 13), 0x0E);
  EXPECT_EQ(rowText(10, 12, 25), " B.TXT        ");
  EXPECT_EQ(attributeAt(10, 13), 0x70);
  EXPECT_EQ(rowText(11, 12, 25), " C.DAT        ");
  EXPECT_EQ(rowText(9, 58, 69), "\xB3 ..       \x18");
  EXPECT_EQ(rowText(10, 58, 69), "\xB3 SUB      \xB0");
  EXPECT_EQ(attributeAt(9, 60), 0x70);  // the directory list has no focus
  // Counting from column 11, the left arrow falls on column 29, the thumb on 30, the track on 31
  // to 51 and the right arrow on 52. The bar clicks elsewhere aim at these arrows or at the frame
  // cell beside them, 28 or 53, which steps as well.
  EXPECT_EQ(rowText(17, 11, 54),
            "\xC0\xC4\xB4 1 of 3     \xC3\xC4\xC4\x1B\xDB" + shades(21) + "\x1A\xC4\xD9");
  EXPECT_EQ(rowText(19, 13, 19), " Open \xDC");
  EXPECT_EQ(attributeAt(19, 14), 0x4F);
  EXPECT_EQ(attributeAt(19, 19), 0x70);
  EXPECT_EQ(rowText(20, 13, 20), " \xDF\xDF\xDF\xDF\xDF\xDF ");
  EXPECT_EQ(rowText(19, 24, 29), " Esc \xDC");
  EXPECT_EQ(rowText(20, 24, 30), " \xDF\xDF\xDF\xDF\xDF ");
}

// The first run proves that keys alone are enough to choose a file; the second stops with the
// dialog open to look at its frame, where plain line characters take the place of the close box.
TEST_F(FileOpenDialogTest, WithoutAMouseThereIsNoCloseBox) {
  restart(false);
  machine->key(kKeyEnter);
  EXPECT_EQ(run(), "C:\\WORK\\A.TXT");
  restart(false);
  runUntilTheScriptEnds();
  EXPECT_EQ(rowText(4, 9, 14), "\xDA\xC4\xC4\xC4\xC4\xC4");
  EXPECT_FALSE(console().pointerShown);
}

// The script is a function rather than ready-made input because restart() installs a new machine
// for each case, and the input has to be queued on that one.
struct ScriptCase {
  const char* label;
  std::function<void(ScriptedBackend&)> script;
  Bytes chosen;
};

void clearField(ScriptedBackend& m, int characters) {
  for (int i = 0; i < characters; ++i) m.key(kKeyBackspace);
}

// Tab goes from the files to the directories, then to the name field, then back to the files.
// Opening a directory or listing a pattern returns the focus to the files, which is why many
// scripts end with one more Enter to take the highlighted file.
TEST_F(FileOpenDialogTest, KeysAndClicksChooseAFile) {
  const ScriptCase cases[] = {
      {"Enter", [](ScriptedBackend& m) { m.key(kKeyEnter); }, "C:\\WORK\\A.TXT"},
      {"Down", [](ScriptedBackend& m) { m.key(kKeyDown).key(kKeyEnter); }, "C:\\WORK\\B.TXT"},
      {"End", [](ScriptedBackend& m) { m.key(kKeyEnd).key(kKeyEnter); }, "C:\\WORK\\C.DAT"},
      {"refused key", [](ScriptedBackend& m) { m.type("x").key(kKeyDown).key(kKeyEnter); },
       "C:\\WORK\\B.TXT"},
      {"Open button", [](ScriptedBackend& m) { m.key(kKeyDown).click(19, 15); }, "C:\\WORK\\B.TXT"},
      {"a click held as a hand holds it only selects",
       [](ScriptedBackend& m) { m.press(10, 15).pause(0.15).release().key(kKeyEnter); },
       "C:\\WORK\\B.TXT"},
      {"a held click on a directory only selects it",
       [](ScriptedBackend& m) {
         // The press leaves the focus on the directories, so two Tabs lead through the field back
         // to the files. A.TXT as the result proves SUB was not opened; otherwise it would be
         // P.TXT.
         m.press(10, 60).pause(0.15).release().key(kKeyTab).key(kKeyTab).key(kKeyEnter);
       },
       "C:\\WORK\\A.TXT"},
      {"a click selects", [](ScriptedBackend& m) { m.click(11, 15).key(kKeyEnter); },
       "C:\\WORK\\C.DAT"},
      {"a click on the selected entry accepts",
       [](ScriptedBackend& m) { m.click(10, 20).click(10, 20); }, "C:\\WORK\\B.TXT"},
      {"a click past the last file", [](ScriptedBackend& m) { m.click(12, 15).key(kKeyEnter); },
       "C:\\WORK\\A.TXT"},
      {"file bar ends step by one",
       [](ScriptedBackend& m) { m.click(17, 53).click(17, 53).click(17, 28).key(kKeyEnter); },
       "C:\\WORK\\B.TXT"},
      {"Tab Down Enter opens SUB",
       [](ScriptedBackend& m) { m.key(kKeyTab).key(kKeyDown).key(kKeyEnter).key(kKeyEnter); },
       "C:\\WORK\\SUB\\P.TXT"},
      {"Tab Enter opens the parent",
       [](ScriptedBackend& m) { m.key(kKeyTab).key(kKeyEnter).key(kKeyEnd).key(kKeyEnter); },
       "C:\\ROOT.TXT"},
      {"from the parent back down",
       [](ScriptedBackend& m) {
         // Enter on ".." lists the root with the focus on its files, so a second Tab is needed
         // before End can reach WORK, the last directory.
         m.key(kKeyTab).key(kKeyEnter).key(kKeyTab).key(kKeyEnd).key(kKeyEnter);
         m.key(kKeyEnter);
       },
       "C:\\WORK\\A.TXT"},
      {"click on a directory, then Enter",
       [](ScriptedBackend& m) { m.click(10, 60).key(kKeyEnter).key(kKeyDown).key(kKeyEnter); },
       "C:\\WORK\\SUB\\Q.TXT"},
      {"second click on a directory opens it",
       [](ScriptedBackend& m) { m.click(10, 60).click(10, 68).key(kKeyEnter); },
       "C:\\WORK\\SUB\\P.TXT"},
      {"Open in the directory list opens it",
       [](ScriptedBackend& m) { m.key(kKeyTab).click(16, 69).click(19, 18).key(kKeyEnter); },
       "C:\\WORK\\SUB\\P.TXT"},
      {"directory arrows",
       [](ScriptedBackend& m) {
         // From "..", the first click on the lower arrow reaches SUB, the second finds no further
         // entry, and the upper arrow returns to "..". Enter then opens the root.
         m.key(kKeyTab).click(16, 69).click(16, 69).click(9, 69).key(kKeyEnter).key(kKeyEnter);
       },
       "C:\\ROOT.TXT"},
      {"file cell past the last file from the directory list",
       [](ScriptedBackend& m) {
         // Column 27 is to the right of the first block of names, where three files leave no
         // entry. The focus must stay on the directories: had it moved to the files, Down and
         // Enter would have returned B.TXT.
         m.key(kKeyTab).click(11, 27).key(kKeyDown).key(kKeyEnter).key(kKeyEnter);
       },
       "C:\\WORK\\SUB\\P.TXT"},
      {"file cell from the directory list, first block",
       [](ScriptedBackend& m) { m.key(kKeyTab).click(11, 13).key(kKeyEnter); }, "C:\\WORK\\C.DAT"},
      {"file bar from the directory list keeps the selection",
       [](ScriptedBackend& m) { m.key(kKeyDown).key(kKeyTab).click(17, 40).key(kKeyEnter); },
       "C:\\WORK\\B.TXT"},
      {"scroll bar click moves to the directory list",
       [](ScriptedBackend& m) { m.click(12, 70).key(kKeyDown).key(kKeyEnter).key(kKeyEnter); },
       "C:\\WORK\\SUB\\P.TXT"},
      {"Tab from the field drops the typed text",
       [](ScriptedBackend& m) {
         // Leaving the field with Tab restores the highlighted file's name, so ZZZ does not turn
         // up in the result.
         m.key(kKeyTab).key(kKeyTab).type("ZZZ").key(kKeyTab).key(kKeyEnter);
       },
       "C:\\WORK\\A.TXT"},
      {"typed pattern is listed",
       [](ScriptedBackend& m) {
         // The first Enter lists the pattern instead of returning it. End stops at Q.TXT because
         // *.TXT leaves out R.DAT, and the result keeps the relative form that was typed.
         m.key(kKeyTab).key(kKeyTab);
         clearField(m, 13);
         m.type("SUB\\*.TXT").key(kKeyEnter).key(kKeyEnd).key(kKeyEnter);
       },
       "SUB\\Q.TXT"},
      {"a typed path longer than the field is kept whole",
       [](ScriptedBackend& m) {
         // The typed path has 3 + 70 + 1 + 12 = 86 characters against 48 visible columns. Open
         // returns the text as it stands, although no such file was created.
         m.key(kKeyTab).key(kKeyTab);
         clearField(m, 13);
         m.type("C:\\" + Bytes(70, 'X') + "\\LONGNAME.TXT").click(19, 13);
       },
       "C:\\" + Bytes(70, 'X') + "\\LONGNAME.TXT"},
      {"typed pattern and Open",
       [](ScriptedBackend& m) {
         // Open from the field returns the pattern itself, in upper case, where Enter would have
         // listed it.
         m.key(kKeyTab).key(kKeyTab);
         clearField(m, 13);
         m.type("sub\\*.txt").click(19, 13);
       },
       "SUB\\*.TXT"},
      {"typed directory and a click on the field's row",
       [](ScriptedBackend& m) {
         // The first click gives the field the focus. The second, on the label in the same row,
         // accepts the text and returns the directory without listing it.
         m.click(6, 40);
         clearField(m, 5);
         m.type("SUB\\").click(6, 12);
       },
       "C:\\WORK\\SUB\\"},
      {"typed drive lists nothing, without a message",
       [](ScriptedBackend& m) {
         // One Enter lists the drive and the next accepts the empty entry. A message box would
         // have used up the second Enter and left the dialog without input.
         m.key(kKeyTab).key(kKeyTab);
         clearField(m, 13);
         m.type("A:\\").key(kKeyEnter).key(kKeyEnter);
       },
       "A:\\"},
      {"Enter on an empty directory entry does nothing",
       [](ScriptedBackend& m) {
         // After the listing the focus is on the files, so Tab puts it on the empty directory
         // list. Enter there must leave it in place: the two Tabs that follow then lead through
         // the field to the files, where the last Enter accepts.
         m.key(kKeyTab).key(kKeyTab);
         clearField(m, 13);
         m.type("A:\\").key(kKeyEnter);
         m.key(kKeyTab).key(kKeyEnter).key(kKeyTab).key(kKeyTab).key(kKeyEnter);
       },
       "A:\\"},
      {"field click on a file cell",
       [](ScriptedBackend& m) { m.key(kKeyTab).key(kKeyTab).click(16, 50).key(kKeyEnter); },
       "C:\\WORK\\C.DAT"},
      {"field click on a directory cell",
       [](ScriptedBackend& m) {
         // Row 12 is below SUB, the last directory, yet a click coming from the field lands on
         // that last entry. The file cell case before it follows the same rule: row 16, column 50
         // selects C.DAT.
         m.key(kKeyTab).key(kKeyTab).click(12, 60).key(kKeyEnter).key(kKeyEnter);
       },
       "C:\\WORK\\SUB\\P.TXT"},
      {"field click elsewhere in the lists edits on",
       [](ScriptedBackend& m) {
         // Column 56 is in the gap between the file frame, which ends at 54, and the directory
         // frame, which begins at 58. The click leaves the field in edit, so the backspaces still
         // act on its text.
         m.key(kKeyTab).key(kKeyTab).click(12, 56);
         clearField(m, 5);
         m.type("*.DAT").key(kKeyEnter).key(kKeyEnter);
       },
       "C:\\WORK\\C.DAT"},
      {"field click on the file bar",
       [](ScriptedBackend& m) { m.key(kKeyDown).click(6, 30).click(17, 35).key(kKeyEnter); },
       "C:\\WORK\\B.TXT"},
  };
  // Two checks together pin down how much input a case uses: a dialog that wants more throws, and
  // one that returns early leaves scriptFinished() false.
  for (const ScriptCase& c : cases) {
    restart(true);
    // Taken after restart() and before the dialog draws, to be compared with the screen it leaves
    // behind. EXPECT_TRUE on the comparison keeps both screens out of a failure's output.
    const Bytes before = screenBytes();
    c.script(*machine);
    Bytes chosen;
    EXPECT_NO_THROW(chosen = run()) << c.label;
    EXPECT_EQ(chosen, c.chosen) << c.label;
    EXPECT_TRUE(machine->scriptFinished()) << c.label;
    EXPECT_TRUE(screenBytes() == before) << c.label;
    EXPECT_FALSE(console().pointerShown) << c.label;
  }
}

// Covers keys, the Esc button and the close box with the focus in each of the three places, since
// a click is tried from the files, the directories and the field.
TEST_F(FileOpenDialogTest, EveryWayOutWithoutAChoiceReturnsEmpty) {
  const ScriptCase cases[] = {
      {"Esc", [](ScriptedBackend& m) { m.key(kKeyEsc); }, ""},
      {"Esc in the directory list", [](ScriptedBackend& m) { m.key(kKeyTab).key(kKeyEsc); }, ""},
      {"Esc in the field",
       [](ScriptedBackend& m) { m.key(kKeyTab).key(kKeyTab).type("X").key(kKeyEsc); }, ""},
      {"Esc button", [](ScriptedBackend& m) { m.click(19, 28); }, ""},
      {"close box", [](ScriptedBackend& m) { m.click(4, 11); }, ""},
      {"Esc button from the directory list",
       [](ScriptedBackend& m) { m.key(kKeyTab).click(19, 24); }, ""},
      {"close box from the directory list", [](ScriptedBackend& m) { m.key(kKeyTab).click(4, 11); },
       ""},
      {"Esc button from the field",
       [](ScriptedBackend& m) { m.key(kKeyTab).key(kKeyTab).click(19, 25); }, ""},
      {"close box from the field",
       [](ScriptedBackend& m) { m.key(kKeyTab).key(kKeyTab).click(4, 11); }, ""},
  };
  for (const ScriptCase& c : cases) {
    restart(true);
    const Bytes before = screenBytes();
    c.script(*machine);
    // Measured on the machine's own clock, not in real time.
    const double start = machine->clock;
    Bytes chosen = "unset";
    EXPECT_NO_THROW(chosen = run()) << c.label;
    EXPECT_EQ(chosen, c.chosen) << c.label;
    EXPECT_TRUE(machine->scriptFinished()) << c.label;
    EXPECT_GE(machine->clock - start, 0.5) << c.label;  // the pressed button is held
    EXPECT_TRUE(screenBytes() == before) << c.label;
    EXPECT_FALSE(console().pointerShown) << c.label;
  }
}

// The pressed state is gone once run() returns, so it is read from a screen saved during the
// closing wait.
TEST_F(FileOpenDialogTest, TheChosenButtonIsShownPressedWhileTheDialogCloses) {
  struct Case {
    KeyCode key;
    int column;  // of the pressed button
    Bytes face;
  };
  for (const Case& c : {Case{kKeyEnter, 13, " Open "}, Case{kKeyEsc, 24, " Esc "}}) {
    restart(true);
    // Must be switched on before run(), or there is no saved screen to look up.
    machine->keepScreens = true;
    machine->key(c.key);
    run();
    // The wanted screen is found by the length of its sleep. That length is computed as the half
    // second in ticks converted back to seconds, since a plain 0.5 need not equal it.
    const ScreenSnapshot& s =
        testing::sleepScreen(*machine, static_cast<double>(waitTicks(0.5)) / kTicksPerSecond);
    const int width = static_cast<int>(c.face.size());
    // The face one column to the right, its shadows gone, the other button up.
    EXPECT_EQ(testing::rowTextIn(s, 19, c.column, c.column + width), " " + c.face) << c.face;
    EXPECT_EQ(testing::attributeIn(s, 19, c.column), 0x70) << c.face;
    EXPECT_EQ(testing::attributeIn(s, 19, c.column + 1), 0x4F) << c.face;
    EXPECT_EQ(testing::rowTextIn(s, 20, c.column + 1, c.column + 6), Bytes(6, ' ')) << c.face;
    const int other = c.column == 13 ? 24 : 13;
    // Five cells are checked for either button: the shadow below Esc is five wide, and the one
    // below Open has six.
    EXPECT_EQ(testing::rowTextIn(s, 20, other + 1, other + 5), Bytes(5, '\xDF')) << c.face;
  }
}

// A notch over either list steps the list under the pointer by one entry,
// as its arrow keys do, and gives it the focus; at the ends nothing more,
// and elsewhere in the dialog nothing.
TEST_F(FileOpenDialogTest, TheWheelStepsTheListUnderThePointer) {
  // The third wheel argument counts notches, positive for down. In the frame case, two down from
  // A.TXT reach C.DAT and one up returns to B.TXT; both positions are corners of the file list's
  // frame, which counts as part of the list.
  const ScriptCase cases[] = {
      {"a notch down over the files", [](ScriptedBackend& m) { m.wheel(10, 15, 1).key(kKeyEnter); },
       "C:\\WORK\\B.TXT"},
      {"down twice and up once, on the frame",
       [](ScriptedBackend& m) { m.wheel(8, 11, 2).wheel(17, 54, -1).key(kKeyEnter); },
       "C:\\WORK\\B.TXT"},
      {"past the last file", [](ScriptedBackend& m) { m.wheel(10, 45, 5).key(kKeyEnter); },
       "C:\\WORK\\C.DAT"},
      {"up at the first file", [](ScriptedBackend& m) { m.wheel(10, 15, -1).key(kKeyEnter); },
       "C:\\WORK\\A.TXT"},
      {"a notch down over the directories",
       [](ScriptedBackend& m) { m.wheel(12, 62, 1).key(kKeyEnter).key(kKeyEnter); },
       "C:\\WORK\\SUB\\P.TXT"},
      {"past the last directory, then up on its scroll bar",
       [](ScriptedBackend& m) {
         // Four notches stop at SUB, the last directory, so one notch up is enough to reach "..",
         // and Enter opens the root.
         m.wheel(12, 62, 4).wheel(16, 70, -1).key(kKeyEnter).key(kKeyEnter);
       },
       "C:\\ROOT.TXT"},
      {"back over the files from the directory list",
       [](ScriptedBackend& m) { m.key(kKeyTab).wheel(10, 15, 1).key(kKeyEnter); },
       "C:\\WORK\\B.TXT"},
      {"elsewhere in the dialog and outside it",
       [](ScriptedBackend& m) {
         // The points are the name field, the Open button, the gap between the lists and a cell
         // outside the dialog. A.TXT shows that neither the selection nor the focus moved.
         m.wheel(6, 30, 1).wheel(19, 15, 1).wheel(12, 56, 1).wheel(2, 2, 1).key(kKeyEnter);
       },
       "C:\\WORK\\A.TXT"},
  };
  for (const ScriptCase& c : cases) {
    restart(true);
    c.script(*machine);
    Bytes chosen;
    EXPECT_NO_THROW(chosen = run()) << c.label;
    EXPECT_EQ(chosen, c.chosen) << c.label;
    EXPECT_TRUE(machine->scriptFinished()) << c.label;
    // A notch that cannot move the selection is silent, unlike a key the list does not know.
    EXPECT_EQ(machine->bells, 0) << c.label;
  }
}

// PageUp, Left, Right and PageDown ring once each, which makes the four bells. Down then reaches
// SUB, so none of them had moved the selection from "..".
TEST_F(FileOpenDialogTest, KeysTheDirectoryListDoesNotKnowBeep) {
  machine->key(kKeyTab).key(kKeyPageUp).key(kKeyLeft).key(kKeyRight).key(kKeyPageDown);
  machine->key(kKeyDown).key(kKeyEnter).key(kKeyEnter);
  EXPECT_EQ(run(), "C:\\WORK\\SUB\\P.TXT");
  EXPECT_EQ(machine->bells, 4);
}

TEST_F(FileOpenDialogTest, FileBarEndsStepThroughTwentyFilesAndPageThroughMore) {
  // Starting at 1001 gives the numbers equal length, so name order is also number order.
  for (int i = 1; i <= 20; ++i) writeFile("MID/F" + std::to_string(1000 + i) + ".TXT");
  setCurrent("MID");
  restart(true);
  // With 20 files two clicks move two entries, from F1001 to F1003. With the 30 files below, one
  // click moves 24, from F1001 to F1025, and a click on the left arrow goes back the same
  // distance.
  machine->click(17, 53).click(17, 52).key(kKeyEnter);
  EXPECT_EQ(run(), "C:\\MID\\F1003.TXT");

  for (int i = 1; i <= 30; ++i) writeFile("BIG/F" + std::to_string(1000 + i) + ".TXT");
  setCurrent("BIG");
  restart(true);
  machine->click(17, 52).key(kKeyEnter);
  EXPECT_EQ(run(), "C:\\BIG\\F1025.TXT");
  restart(true);
  machine->click(17, 52).click(17, 29).key(kKeyEnter);
  EXPECT_EQ(run(), "C:\\BIG\\F1001.TXT");
}

// A held arrow of either list steps as a held key does: once at once, again
// after half a second, then twenty times a second (each hold ends just after
// a step).
TEST_F(FileOpenDialogTest, AHeldListArrowStepsAtTheKeysPace) {
  for (int i = 1; i <= 20; ++i) {
    // Adding 100 and dropping the first digit pads to two places: 7 becomes 107, then 07.
    const std::string number = std::to_string(100 + i).substr(1);
    writeFile("MID/F" + number + ".TXT");
    writeFile("MID/D" + number + "/X.TXT");
  }
  setCurrent("MID");
  struct Case {
    double hold;
    int steps;
  };
  // 1.02 seconds give one step at once, one at 0.5, and ten more at 0.05 second intervals up to
  // 1.0, twelve in all. The 0.02 or 0.03 over keeps the release clear of a step.
  const Case cases[] = {{0.03, 1}, {0.52, 2}, {1.02, 2 + 10}};
  for (const Case& c : cases) {
    // The files start at F01, so 12 steps end on F13. The directories start one entry earlier, on
    // "..", so the same 12 steps end on D12. Twenty of each leave room for the longest hold.
    const std::string reached = std::to_string(101 + c.steps).substr(1);
    restart(true);
    machine->press(17, 53).pause(c.hold).release().key(kKeyEnter);
    EXPECT_EQ(run(), "C:\\MID\\F" + reached + ".TXT") << "file bar, " << c.hold;
    // The directory list starts on "..", one above D01.
    restart(true);
    machine->key(kKeyTab).press(16, 69).pause(c.hold).release().key(kKeyEnter).key(kKeyEnter);
    const std::string dir = std::to_string(100 + c.steps).substr(1);
    EXPECT_EQ(run(), "C:\\MID\\D" + dir + "\\X.TXT") << "directory arrow, " << c.hold;
  }
}

// The path has 60 characters, 12 more than the field shows. At first the field starts at the B
// directory; after Home it shows the first 48, which end just before LONGNAME.TXT.
TEST_F(FileOpenDialogTest, ALongPathShowsItsLastPartInTheFieldAndComesBackWhole) {
  const std::string deep = "AAAAAAAA/BBBBBBBB/CCCCCCCC/DDDDDDDD/EEEEEEEE";
  writeFile(deep + "/LONGNAME.TXT");
  setCurrent(deep);
  const Bytes path = "C:\\AAAAAAAA\\BBBBBBBB\\CCCCCCCC\\DDDDDDDD\\EEEEEEEE\\LONGNAME.TXT";
  ASSERT_GT(path.size(), 48u);
  restart(true);
  runUntilTheScriptEnds();
  EXPECT_EQ(rowText(6, 22, 69), path.substr(path.size() - 48));
  EXPECT_EQ(rowText(6, 70, 71), " \xB3");
  restart(true);
  machine->key(kKeyEnter);
  EXPECT_EQ(run(), path);
  // Edited, it scrolls inside its 48 columns and keeps the whole text.
  restart(true);
  machine->key(kKeyTab).key(kKeyTab).key(kKeyHome);
  runUntilTheScriptEnds();
  EXPECT_EQ(rowText(6, 22, 69), path.substr(0, 48));
  EXPECT_EQ(rowText(6, 70, 71), " \xB3");
  restart(true);
  machine->key(kKeyTab).key(kKeyTab).key(kKeyHome).click(19, 14);
  EXPECT_EQ(run(), path);
}

// Row 25 (cells and attributes) of the cell store.
Bytes lastRowOf(const Bytes& cells) {
  return cells.substr(cellOffset(kScreenRows, 1), kRowBytes);
}

// Row 25 as the dialog shows a name: a blank, the name, blanks, in black on
// grey.
Bytes nameRow(const Bytes& text) {
  Bytes row;
  for (int column = 1; column <= kScreenColumns; ++column) {
    // In column 1 the subtraction gives -1, which wraps to a huge index; the test for column 2 or
    // more comes first, so it is never used. Column 2 takes character 0.
    const auto at = static_cast<std::size_t>(column - 2);
    row += column >= 2 && at < text.size() ? text[at] : ' ';
    row += '\x70';
  }
  return row;
}

// The highlighted entry's host name tells aliases apart that differ only in
// their hash; with nothing highlighted, and once the dialog is gone, the row
// is as it was.
TEST_F(FileOpenDialogTest, RowTwentyFiveNamesTheHighlightedEntryByItsHostName) {
  // 98 characters, too long for the row. The dialog is expected to show "..." and the last 75,
  // which fill columns 2 to 79.
  const Bytes longName = Bytes(90, 'x') + " end.txt";
  for (const Bytes name : {"Report Final Version.txt", "Report Final Draft.txt", "b.txt",
                           "tab\there.txt", longName.c_str()}) {
    writeFile("NAMES/" + name);
  }
  makeDir("NAMES/Sub Folder");
  setCurrent("NAMES");
  restart(true);
  const Bytes before = lastRowOf(screenBytes());
  machine->keepScreens = true;
  // Eight keys are queued and one screen is kept for each, as it stood when the key was asked for.
  // The first therefore shows the opening state, and the effect of Esc is in none of them.
  machine->key(kKeyDown).key(kKeyDown).key(kKeyDown).key(kKeyDown);
  machine->key(kKeyTab).key(kKeyDown).key(kKeyTab).key(kKeyEsc);
  EXPECT_EQ(run(), "");
  const std::vector<ScreenSnapshot> screens = testing::keyScreens(*machine);
  // In the order of the keys: five files, two directories, then the field. The tab character is
  // expected as the four characters \x09, so it cannot disturb the row.
  const Bytes shown[] = {
      nameRow("Report Final Draft.txt"),
      nameRow("Report Final Version.txt"),
      nameRow("b.txt"),
      nameRow("tab\\x09here.txt"),
      nameRow("..." + longName.substr(longName.size() - 75)),
      nameRow(".."),
      nameRow("Sub Folder"),
      before,  // the field has the focus
  };
  ASSERT_EQ(screens.size(), std::size(shown));
  for (std::size_t i = 0; i < screens.size(); ++i) {
    EXPECT_EQ(lastRowOf(screens[i].cells), shown[i]) << i << "\n"
                                                     << testing::rowTextIn(screens[i], 25);
  }
  // The field names the same entry by its alias.
  const Bytes alias = aliasOfHostEntry(hostPath("NAMES"), "Report Final Version.txt");
  // Confirms that the name really was shortened to an alias; if it were not, the check on the
  // field would prove nothing.
  ASSERT_EQ(alias.substr(0, 6), "REPOR~");
  EXPECT_EQ(testing::rowTextIn(screens[1], 6, 22, 30 + static_cast<int>(alias.size())),
            "C:\\NAMES\\" + alias);
  EXPECT_EQ(lastRowOf(screenBytes()), before);

  // An empty file list highlights its empty entry, which has no name.
  setCurrent("OTHER");
  restart(true);
  machine->keepScreens = true;
  machine->key(kKeyTab).key(kKeyEsc);
  EXPECT_EQ(run(), "");
  const std::vector<ScreenSnapshot> empty = testing::keyScreens(*machine);
  ASSERT_EQ(empty.size(), 2u);
  EXPECT_EQ(lastRowOf(empty[0].cells), before);
  EXPECT_EQ(lastRowOf(empty[1].cells), nameRow(".."));
  // Closed from a list, the dialog puts the row back too.
  EXPECT_EQ(lastRowOf(screenBytes()), before);
}

TEST_F(FileOpenDialogTest, DiskErrorsShowAMessageAndTheDialogGoesOn) {
  struct Case {
    Bytes message;
    // The drive whose current directory the parent of SUB\ on it needs;
    // none: the entry of the first name in C:\WORK cannot be read.
    Bytes drive;
  };
  const Case cases[] = {
      {"  Disk Drive not Ready  ", "A"},
      {"  Path or File not Found  ", "D"},
      {"  Disk Error  ", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // Queues input on the current machine, so it has to be called after restart(), once for each
    // run.
    const auto bringAboutTheError = [&] {
      if (c.drive.empty()) {
        testing::diskHooks().failingStatPath = hostPath("WORK/A.TXT");
        return;
      }
      machine->key(kKeyTab).key(kKeyTab);
      clearField(*machine, 13);
      // Enter lists the pattern and returns to the files; Tab and Enter then open "..", which is
      // the step that needs the other drive's current directory.
      machine->type(c.drive + ":SUB\\*.*").key(kKeyEnter).key(kKeyTab).key(kKeyEnter);
    };
    restart(true);
    bringAboutTheError();
    runUntilTheScriptEnds();
    // One line, centred on the screen, yellow on red, titled Error.
    const std::size_t at = rowText(13).find(c.message);
    ASSERT_NE(at, Bytes::npos) << screenDump();
    // find() counts from 0 and screen columns from 1, hence the + 1.
    EXPECT_EQ(attributeAt(13, static_cast<int>(at) + 1), 0x4E);
    EXPECT_NE(rowText(12).find("Error"), Bytes::npos);
    // The box is the line's length + 3 wide; a blank on either side of the line.
    const double left = std::nearbyint(40 - (static_cast<double>(c.message.size()) + 3) / 2);
    EXPECT_EQ(static_cast<double>(at) + 1, left + 2);

    // The key closes the box; the reading has gone on and lists the files.
    restart(true);
    bringAboutTheError();
    machine->key(kKeyEnter);
    if (!c.drive.empty()) {
      // Nothing to list there: the field holds SUB\ of that drive.
      machine->key(kKeyTab).key(kKeyTab);
      clearField(*machine, 6);
      machine->type("C:\\WORK\\*.*").key(kKeyEnter);
    }
    // One Down reaching B.TXT means A.TXT still has its place in the list, even in the case where
    // its entry could not be read.
    machine->key(kKeyDown).key(kKeyEnter);
    EXPECT_EQ(run(), "C:\\WORK\\B.TXT");
    // The hook outlives the machine, so a path left in it would make later cases and tests fail
    // too.
    testing::diskHooks().failingStatPath.clear();
  }
}

// Without its current directory (removed while the program stood in it) the
// dialog says the path is not found, and goes on at the root of the drive:
// the DOS current directory set apart from the process's, and the
// process's own, which is the program's.
TEST_F(FileOpenDialogTest, ARemovedCurrentDirectoryIsNotFoundAndTheRootIsListed) {
  // Keeps a handle on the starting directory, because the second round moves the whole process;
  // fchdir() at the end returns through it for the tests that follow.
  const int home = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(home, 0);
  for (const bool processOwn : {false, true}) {
    SCOPED_TRACE(processOwn ? "the process's own" : "the DOS one");
    // Made anew in each round, since the round before removed it.
    makeDir("GONE");
    if (processOwn) {
      testing::setCurrentHostDirectory("");
      ASSERT_EQ(chdir(hostPath("GONE").c_str()), 0);
    } else {
      setCurrent("GONE");
    }
    // Has to come after the directory was made current: POSIX systems let an empty directory go
    // while a process stands in it, whereas entering it afterwards would fail.
    std::filesystem::remove(hostPath("GONE"));
    restart(true);
    runUntilTheScriptEnds();
    const Bytes message = "  Path or File not Found  ";
    const std::size_t at = rowText(13).find(message);
    EXPECT_NE(at, Bytes::npos) << screenDump();
    EXPECT_NE(rowText(12).find("Error"), Bytes::npos);

    // The key closes the box, and the root is listed.
    restart(true);
    // The first Enter closes the message, the second takes the root's first file. GONE is still
    // missing, so this run meets the same error as the one before.
    machine->key(kKeyEnter).key(kKeyEnter);
    EXPECT_EQ(run(), "C:\\ROOT.TXT");
    EXPECT_TRUE(machine->scriptFinished());
  }
  EXPECT_EQ(fchdir(home), 0);
  close(home);
}

}  // namespace
}  // namespace swaptex
