/*
 * Drives the pull-down menu with scripted keys and mouse events and checks the cells it draws, the
 * values it hands back and the help files it opens. A test queues its input first, then calls run
 * if that input closes the menu, or runUntilWaiting if the open menu is to be inspected. Tables
 * whose cases open a menu call restart for each case, so that no screen or script carries over.
 */
#include "menus/pull_down_menu.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "menus/menu_bar.h"
#include "mouse/mouse.h"
#include "platform/disk/disk.h"
#include "platform/keyboard.h"
#include "tests/support/disk_fixture.h"
#include "tests/support/machine.h"
#include "ui/machine.h"

namespace swaptex {
namespace {

using testing::rowText;
using testing::screenBytes;

constexpr int kBarRow = 2;
constexpr int kNormal = 0x70;
constexpr int kHighlight = 0x0F;
constexpr int kHotKey = 4;
// Alt + letter: minus the letter key's scan code.
constexpr KeyCode kAltA = -30;
constexpr KeyCode kAltF = -33;
constexpr KeyCode kAltQ = -16;

const TextTable kBar = {"", "@File", "@About", ""};
// The first and last entries only bound the table, so items count from 1. The underscore is a
// separator: it takes a row and an index but cannot be chosen. The help table runs parallel, entry
// by entry.
const TextTable kFile = {"", "@Open", "@Shell", "_", "@Exit", ""};
const TextTable kFileHelp = {"", "Change Text in a file",        "Shell to Dos",
                             "", "Quit Program and Exit to Dos", ""};

struct MenuCall {
  // Starts as text that no item has, so a test expecting an empty choice proves that the menu
  // cleared it.
  Bytes choice = "junk";
  // The menu rewrites both bar values. Choosing or closing sets the column to 0; moving on to
  // another bar item leaves it at 6 and changes the item.
  int barColumn = 6;
  int barItem = 1;
};

struct MenuSetup {
  TextTable items = kFile;
  TextTable help = kFileHelp;
  int barColumn = 6;
  int shadow = 1;
  int mousePresent = -1;
  int helpTextColour = 0;
  int helpWindowAttr = 0;
  Bytes barImage;
};

class PullDownMenuTest : public testing::DiskFixture {
 protected:
  // Each row is painted with its own letter, b in row 1 to z in row 25, before the bar is drawn
  // over row 2, so checks can tell untouched cells from drawn ones. The mouse is reset after the
  // new machine exists so that it picks up that machine's setting.
  void SetUp() override {
    DiskFixture::SetUp();
    machine = &testing::freshMachine();
    mouseReset();
    testing::paintScreen([](int row, int) { return 'a' + row; }, [](int, int) { return 0x12; });
    Bytes image;
    int hotKeysOn = 1, selected = 0, mode = kDrawOnlyMode;
    menuBar(kBar, image, hotKeysOn, -1, selected, kHotKey, kNormal, kHighlight, kBarRow, 5, mode);

    writeFile("tools/swaptex");
    setProgramHostPath(hostPath("tools/swaptex"));
  }

  // A fresh machine and fixture within one test.
  void restart() {
    TearDown();
    SetUp();
  }

  void TearDown() override {
    // Both paths outlive the fixture object, so they are reset here or the next test would start
    // with this one's.
    setProgramHostPath("");
    setInstalledHelpHostDirectory("");
    DiskFixture::TearDown();
  }

  MenuCall run(const MenuSetup& setup = {}) {
    MenuCall call;
    call.barColumn = setup.barColumn;
    pullDownMenu(setup.items, setup.help, call.choice, setup.barImage, kBar, call.barColumn,
                 call.barItem,
                 {.mousePresent = setup.mousePresent,
                  .hotKeyColour = kHotKey,
                  .helpTextColour = setup.helpTextColour,
                  .helpWindowAttr = setup.helpWindowAttr,
                  .highlightAttr = kHighlight,
                  .barRow = kBarRow,
                  .normalAttr = kNormal,
                  .shadow = setup.shadow,
                  .frameStyle = kSingleFrame});
    return call;
  }

  // Runs the menu until the script is used up and leaves it on the screen.
  void runUntilWaiting(const MenuSetup& setup = {}) { EXPECT_THROW(run(setup), ScriptExhausted); }

  ScriptedBackend* machine = nullptr;
};

// The box starts on row 3, just under the bar. Shell, the longest item, has 5 letters; a blank on
// each side makes 7 cells and the frame 9, hence columns 6 to 14. The shadow adds two columns on
// the right and one row below, but starts a row lower than the box.
TEST_F(PullDownMenuTest, TheFileBoxUnderFileWithItsSeparatorJoiningTheFrame) {
  runUntilWaiting();
  EXPECT_EQ(rowText(3, 6, 14), "\xDA" + Bytes(7, '\xC4') + "\xBF");
  EXPECT_EQ(rowText(4, 6, 14), "\xB3 Open  \xB3");
  EXPECT_EQ(rowText(5, 6, 14), "\xB3 Shell \xB3");
  EXPECT_EQ(rowText(6, 6, 14), "\xC3" + Bytes(7, '\xC4') + "\xB4");
  EXPECT_EQ(rowText(7, 6, 14), "\xB3 Exit  \xB3");
  EXPECT_EQ(rowText(8, 6, 14), "\xC0" + Bytes(7, '\xC4') + "\xD9");
  for (int column = 7; column <= 13; ++column) EXPECT_EQ(attributeAt(4, column), kHighlight);
  EXPECT_EQ(attributeAt(5, 8), 0x74);  // the hot-key letter
  EXPECT_EQ(attributeAt(5, 9), kNormal);
  EXPECT_EQ(attributeAt(7, 8), 0x74);
  EXPECT_EQ(attributeAt(6, 6), kNormal);
  EXPECT_EQ(attributeAt(9, 16), 8);  // shadow
  EXPECT_EQ(attributeAt(4, 15), 8);
  EXPECT_EQ(rowText(3, 15, 15), "d");  // the top right keeps its cell
  // The help text centred in 60 columns from column 10.
  EXPECT_EQ(rowText(25, 10, 69), Bytes(19, ' ') + "Change Text in a file" + Bytes(20, ' '));
  EXPECT_EQ(attributeAt(25, 29), kNormal);
}

// 60 - 28 leaves 32 columns, 16 on each side, so the text starts at 10 + 16 = 26.
TEST_F(PullDownMenuTest, ATwentyEightCharacterHelpTextStartsAtColumnTwentySix) {
  machine->key(kKeyEnd);
  runUntilWaiting();
  EXPECT_EQ(rowText(25, 10, 69), Bytes(16, ' ') + "Quit Program and Exit to Dos" + Bytes(16, ' '));
  EXPECT_EQ(charAt(25, 26), 'Q');
}

// The comparison stops at row 24 because the help line is not restored: its columns 10 to 69 are
// blanked, and only the cells at both ends keep the background.
TEST_F(PullDownMenuTest, ClosingRestoresTheScreenAndClearsTheMiddleOfTheHelpLine) {
  const Bytes before = screenBytes();
  machine->key(kKeyEsc);
  run();
  const Bytes after = screenBytes();
  EXPECT_EQ(after.substr(0, 24 * kRowBytes), before.substr(0, 24 * kRowBytes));
  EXPECT_EQ(rowText(25, 10, 69), Bytes(60, ' '));
  for (int column = 10; column <= 69; ++column) EXPECT_EQ(attributeAt(25, column), kNormal);
  EXPECT_EQ(rowText(25, 1, 9), Bytes(9, 'z'));
  EXPECT_EQ(rowText(25, 70, 80), Bytes(11, 'z'));
}

// The image holds two rows and is put back from the bar's row, so it covers rows 2 and 3, the
// second being the top row of the box. Offset 3 * kRowBytes is the start of row 4.
TEST_F(PullDownMenuTest, TheBarImageGoesBackOverTheRowsItCovers) {
  MenuSetup setup;
  setup.barImage = Bytes(2 * kRowBytes, '\x42');
  setup.help = {"", "", "", "", "", ""};
  const Bytes before = screenBytes();
  machine->key(kKeyEsc);
  run(setup);
  EXPECT_EQ(readCells(kRowBytes, 2 * kRowBytes), setup.barImage);
  EXPECT_EQ(screenBytes().substr(3 * kRowBytes), before.substr(3 * kRowBytes));
}

// The box is 9 columns wide, so its right edge is its left column plus 8. With a shadow that edge
// may reach 77, without one 79. A bar column of 69 just fits (69 + 8 = 77), while 70 is moved back
// to 69.
TEST_F(PullDownMenuTest, ABoxNearTheRightEdgeMovesLeft) {
  struct Case {
    int barColumn, shadow, left, right;
  };
  for (const Case c : {Case{75, 1, 69, 77}, Case{75, 0, 71, 79}, Case{69, 1, 69, 77},
                       Case{68, 1, 68, 76}, Case{70, 1, 69, 77}}) {
    restart();
    MenuSetup setup;
    setup.barColumn = c.barColumn;
    setup.shadow = c.shadow;
    runUntilWaiting(setup);
    EXPECT_EQ(charAt(3, c.left), 0xDA) << c.barColumn << "/" << c.shadow;
    EXPECT_EQ(charAt(3, c.right), 0xBF) << c.barColumn << "/" << c.shadow;
    EXPECT_EQ(charAt(5, 80), 'f');  // column 80 stays free
  }
}

// The highlight skips the separator and wraps at both ends, and a hot-key letter chooses at once
// in either case. Left and Right do not wrap: from item 1, Left returns 0, an index outside the
// bar. Unmatched letters, digits and '!' are silent, but Tab, '[', '{', Page Down and an unmatched
// Alt key ring the bell once each.
TEST_F(PullDownMenuTest, KeysAndWhatTheyReturn) {
  struct Case {
    std::vector<KeyCode> keys;
    Bytes choice;
    int barColumn, barItem, bells;
  };
  const Case cases[] = {
      {{kKeyEnter}, "Open", 0, 1, 0},
      {{kKeyDown, kKeyEnter}, "Shell", 0, 1, 0},
      {{kKeyDown, kKeyDown, kKeyEnter}, "Exit", 0, 1, 0},  // over the separator
      {{kKeyDown, kKeyDown, kKeyDown, kKeyEnter}, "Open", 0, 1, 0},
      {{kKeyUp, kKeyEnter}, "Exit", 0, 1, 0},
      {{kKeyUp, kKeyUp, kKeyEnter}, "Shell", 0, 1, 0},
      {{kKeyEnd, kKeyHome, kKeyEnter}, "Open", 0, 1, 0},
      {{'e'}, "Exit", 0, 1, 0},
      {{'E'}, "Exit", 0, 1, 0},
      {{'s'}, "Shell", 0, 1, 0},
      {{'x', 'q', '!', '1', kKeyEsc}, "", 0, 1, 0},
      {{kKeyTab, kKeyEsc}, "", 0, 1, 1},
      {{'[', '{', kKeyPageDown, kKeyEsc}, "", 0, 1, 3},
      {{kKeyLeft}, "", 6, 0, 0},
      {{kKeyRight}, "", 6, 2, 0},
      // Alt + a bar item's letter: on to its menu; the open one's stays.
      {{kAltA}, "", 6, 2, 0},
      {{kAltF, kKeyDown, kKeyEnter}, "Shell", 0, 1, 0},
      {{kAltQ, kKeyEsc}, "", 0, 1, 1},
      {{kKeyEsc}, "", 0, 1, 0},
  };
  for (const Case& c : cases) {
    restart();
    for (const KeyCode key : c.keys) machine->key(key);
    const MenuCall call = run();
    EXPECT_EQ(call.choice, c.choice) << c.keys.front();
    EXPECT_EQ(call.barColumn, c.barColumn) << c.keys.front();
    EXPECT_EQ(call.barItem, c.barItem) << c.keys.front();
    EXPECT_EQ(machine->bells, c.bells) << c.keys.front();
    // Input left over would mean that the menu returned before reading all its keys.
    EXPECT_TRUE(machine->scriptFinished());
  }
}

TEST_F(PullDownMenuTest, KeysWorkWithoutAMouse) {
  // SetUp has already reset the mouse with one present, so it must be reset again after this
  // change.
  machine->mouse = false;
  mouseReset();
  machine->key(kKeyDown).key(kKeyEnter);
  MenuSetup setup;
  setup.mousePresent = 0;
  EXPECT_EQ(run(setup).choice, "Shell");
}

// Row 4 is Open, row 6 the separator and row 7 Exit. A click on the highlighted item chooses it; a
// click on another item only moves the highlight, unless the button was held there before its
// release. A press on the other bar item returns without waiting for a release, while one on the
// menu's own item is ignored.
TEST_F(PullDownMenuTest, MousePressesAndClicks) {
  struct Case {
    const char* what;
    void (*script)(ScriptedBackend&);
    Bytes choice;
    int barColumn, barItem;
  };
  const Case cases[] = {
      {"click on the highlighted item", [](ScriptedBackend& m) { m.click(4, 10); }, "Open", 0, 1},
      {"click moves, second click chooses", [](ScriptedBackend& m) { m.click(7, 10).click(7, 10); },
       "Exit", 0, 1},
      {"a press held on another item and let go there chooses it",
       [](ScriptedBackend& m) { m.press(7, 10).pause(0.5).release(); }, "Exit", 0, 1},
      {"press on the separator row", [](ScriptedBackend& m) { m.click(6, 10).key(kKeyEnter); },
       "Open", 0, 1},
      {"the wheel over the items and the bar does nothing",
       [](ScriptedBackend& m) { m.wheel(5, 10, 1).wheel(kBarRow, 17, -1).key(kKeyEnter); }, "Open",
       0, 1},
      {"click outside", [](ScriptedBackend& m) { m.click(15, 40); }, "", 0, 1},
      {"click on the frame", [](ScriptedBackend& m) { m.click(3, 10); }, "", 0, 1},
      {"click on the shadow", [](ScriptedBackend& m) { m.click(9, 12); }, "", 0, 1},
      {"press on the other bar item", [](ScriptedBackend& m) { m.press(kBarRow, 17); }, "", 6, 2},
      {"press on a gap, equally near", [](ScriptedBackend& m) { m.press(kBarRow, 12); }, "", 6, 2},
      {"press on a gap, nearer the own item",
       [](ScriptedBackend& m) { m.press(kBarRow, 11).release().key(kKeyEsc); }, "", 0, 1},
      {"press on the own item",
       [](ScriptedBackend& m) { m.press(kBarRow, 7).release().key(kKeyEsc); }, "", 0, 1},
  };
  for (const Case& c : cases) {
    restart();
    c.script(*machine);
    const MenuCall call = run();
    EXPECT_EQ(call.choice, c.choice) << c.what;
    EXPECT_EQ(call.barColumn, c.barColumn) << c.what;
    EXPECT_EQ(call.barItem, c.barItem) << c.what;
  }
}

TEST_F(PullDownMenuTest, APressOnTheSeparatorKeepsTheHighlight) {
  machine->press(6, 10).release();
  runUntilWaiting();
  EXPECT_EQ(attributeAt(4, 8), kHighlight);
  EXPECT_EQ(rowText(6, 6, 14), "\xC3" + Bytes(7, '\xC4') + "\xB4");
}

// File covers columns 6 to 9 and About 15 to 19; other columns move to the nearest item cell.
// Column 11 is 2 from File and 4 from About, so it goes to 9. Column 12 is 3 from each, and the
// tie goes right, to 15.
TEST_F(PullDownMenuTest, BarItemAtReadsTheBarOffTheScreen) {
  struct Case {
    int column, item, movedTo;
  };
  const Case cases[] = {
      {6, 1, 6},   {9, 1, 9}, {10, 1, 9}, {11, 1, 9},  {12, 2, 15},
      {13, 2, 15}, {1, 1, 6}, {5, 1, 6},  {17, 2, 17}, {40, 2, 19},
  };
  for (const Case& c : cases) {
    int column = c.column, item = -1;
    barItemAt(kBarRow, column, item);
    EXPECT_EQ(item, c.item) << c.column;
    EXPECT_EQ(column, c.movedTo) << c.column;
  }
  // A blank row has no item to move to, so the item becomes 0 and the column keeps its value.
  writeAt(10, 1, Bytes(kScreenColumns, ' '), 7, 0);
  int column = 30, item = -1;
  barItemAt(10, column, item);
  EXPECT_EQ(item, 0);
  EXPECT_EQ(column, 30);
}

// The second OPEN.HLP, in the root of the disk, would show up if the lookup used any directory but
// the program's. The script ends with the help window open, so its frame and text can be read.
TEST_F(PullDownMenuTest, F1OpensTheItemsHelpFileFromTheProgramsDirectory) {
  writeFile("tools/OPEN.HLP", "How to open\r\nsecond line\r\n");
  writeFile("OPEN.HLP", "the wrong one\r\n");
  EXPECT_EQ(programPath(), "C:\\TOOLS\\SWAPTEX");
  machine->key(kKeyF1);
  runUntilWaiting();
  EXPECT_NE(rowText(7, 16, 64).find(" OPEN.HLP "), Bytes::npos);
  EXPECT_EQ(rowText(8, 18, 62), "How to open" + Bytes(34, ' '));
  EXPECT_EQ(rowText(9, 18, 29), "second line ");
  // Black on black from the caller becomes yellow on a blue window.
  EXPECT_EQ(attributeAt(8, 18), 0x1E);
  EXPECT_EQ(attributeAt(7, 16), 0x1F);
}

// An installed program keeps its help files in the data directory; one in a
// build tree has them beside it. The data directory is looked for beside
// the program's own bin/ first, so that a tree installed under another
// prefix, or moved, finds its help; the directory the build was configured
// for comes last.
TEST_F(PullDownMenuTest, F1FindsHelpFilesBesideTheProgramThenBesideItsBinThenWhereConfigured) {
  struct Case {
    std::vector<std::string> helpIn;
    Bytes found;
  };
  for (const Case& c : {
           Case{{"opt/sw/bin", "opt/sw/share/swaptex", "data/swaptex"}, "C:\\OPT\\SW\\BIN\\"},
           Case{{"opt/sw/share/swaptex", "data/swaptex"}, "C:\\OPT\\SW\\SHARE\\SWAPTEX\\"},
           Case{{"data/swaptex"}, "C:\\DATA\\SWAPTEX\\"},
           // Nowhere: the program's own directory, where F1 finds nothing.
           Case{{}, "C:\\OPT\\SW\\BIN\\"},
       }) {
    restart();
    writeFile("opt/sw/bin/swaptex");
    setProgramHostPath(hostPath("opt/sw/bin/swaptex"));
    // The configured directory exists in every case, even without a help file in it, so a lookup
    // that tested only for the directory would fail the last case.
    std::filesystem::create_directories(hostPath("data/swaptex"));
    setInstalledHelpHostDirectory(hostPath("data/swaptex"));
    for (const std::string& directory : c.helpIn) {
      writeFile(directory + "/OPEN.HLP", "help in " + directory + "\r\n");
    }
    EXPECT_EQ(helpDirectory(), c.found);
    machine->key(kKeyF1);
    runUntilWaiting();
    const Bytes shown = c.helpIn.empty() ? Bytes() : "help in " + c.helpIn.front();
    // Each file's text names its directory, which shows which one was opened. With no file, the
    // range 18 to 17 reads nothing.
    EXPECT_EQ(rowText(8, 18, 17 + static_cast<int>(shown.size())), shown) << c.found;
  }
}

// The text cell joins the window's background with the text colour: 4 on 0x70 gives 0x74, and 14
// on 0 gives 0x0E. A single zero is taken literally as black.
TEST_F(PullDownMenuTest, HelpWindowColoursComeFromTheCallerUnlessBothAreZero) {
  struct Case {
    int textColour, windowAttr, textCell, frameCell;
  };
  for (const Case c : {Case{0, 0, 0x1E, 0x1F}, Case{4, 0x70, 0x74, 0x70}, Case{0, 0x70, 0x70, 0x70},
                       Case{14, 0, 0x0E, 0x00}}) {
    restart();
    writeFile("tools/OPEN.HLP", "text\r\n");
    machine->key(kKeyF1);
    MenuSetup setup;
    setup.helpTextColour = c.textColour;
    setup.helpWindowAttr = c.windowAttr;
    runUntilWaiting(setup);
    EXPECT_EQ(attributeAt(8, 18), c.textCell) << c.textColour << "/" << c.windowAttr;
    EXPECT_EQ(attributeAt(7, 16), c.frameCell) << c.textColour << "/" << c.windowAttr;
  }
}

// "@Save As" becomes SAVEAS. "Con@figuration" becomes CONFIGURATION, of which the first eight
// letters, CONFIGUR, are used.
TEST_F(PullDownMenuTest, HelpFileNamesDropMarksAndBlanksAndAreCutToEight) {
  const TextTable items = {"", "@Save As", "Con@figuration", ""};
  struct Case {
    std::vector<KeyCode> keys;
    Bytes firstLine;
  };
  for (const Case& c : {Case{{kKeyF1}, "saving"}, Case{{kKeyEnd, kKeyF1}, "configuring"}}) {
    restart();
    writeFile("tools/SAVEAS.HLP", "saving\r\n");
    writeFile("tools/CONFIGUR.HLP", "configuring\r\n");
    for (const KeyCode key : c.keys) machine->key(key);
    MenuSetup setup;
    setup.items = items;
    runUntilWaiting(setup);
    EXPECT_EQ(rowText(8, 18, 17 + static_cast<int>(c.firstLine.size())), c.firstLine);
  }
}

// SetUp paints the same background each time, so a screen taken before restart can be compared
// byte for byte with a later one. Esc in the help window closes that window alone, and the menu
// under it still takes Enter.
TEST_F(PullDownMenuTest, TheMenuIsAsBeforeWhenTheHelpWindowClosesOrThereIsNoFile) {
  runUntilWaiting();
  const Bytes open = screenBytes();

  restart();
  machine->key(kKeyF1);  // no OPEN.HLP anywhere
  runUntilWaiting();
  EXPECT_EQ(screenBytes(), open);
  EXPECT_EQ(machine->bells, 0);

  restart();
  writeFile("tools/OPEN.HLP", "How to open\r\n");
  machine->key(kKeyF1).key(kKeyEsc);
  runUntilWaiting();
  EXPECT_EQ(screenBytes(), open);

  restart();
  writeFile("tools/OPEN.HLP", "How to open\r\n");
  machine->key(kKeyF1).key(kKeyEsc).key(kKeyEnter);
  EXPECT_EQ(run().choice, "Open");
}

}  // namespace
}  // namespace swaptex
