/*
 * Draws a horizontal menu on a simulated screen, feeds it scripted keys and presses, and checks
 * the cells and the values handed back. The fixture's run method packs the arguments that menuBar
 * changes into a BarCall, so a test sees the selection, mode, hot key switch and bar image after
 * the call. The incoming mode decides whether the bar only draws, shows one item or waits for
 * input; after a choice it holds the column where the chosen item starts. Input must be queued
 * before run, and a test that loops over cases calls SetUp again for each.
 */
#include "menus/menu_bar.h"

#include <gtest/gtest.h>

#include "mouse/mouse.h"
#include "platform/keyboard.h"
#include "tests/support/machine.h"

namespace swaptex {
namespace {

using testing::rowText;

constexpr int kRow = 2;
constexpr int kGap = 5;
constexpr int kNormal = 0x70;
constexpr int kHighlight = 0x0F;
constexpr int kHotKey = 4;
// The background of kNormal with kHotKey as foreground: 0x70 and 4 give 0x74.
constexpr int kHotKeyCell = 0x74;  // red on light grey

// Items count from 1, between an empty entry at either end. The @ marks the next letter as the hot
// key and is not drawn. With the gap of 5, File takes columns 6 to 9 and About 15 to 19, the
// positions used throughout.
const TextTable kBar = {"", "@File", "@About", ""};

// What one call of the bar hands back.
struct BarCall {
  int selected = 0;
  int mode = 0;
  int hotKeysOn = 1;
  // A starting value that no screen image equals, so a test can tell whether an image was taken.
  Bytes barImage = "old";
};

class MenuBarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Tests call this directly between cases; the class has no TearDown that would have to run
    // first.
    machine = &testing::freshMachine();
    mouseReset();
    // Something on every cell, so that clearing and drawing show.
    for (int row = 1; row <= kScreenRows; ++row) {
      writeAt(row, 1, Bytes(kScreenColumns, 'x'), 2, 1);
    }
  }

  BarCall run(int mode, int selected = 0, const TextTable& items = kBar, int hotKeysOn = 1,
              int row = kRow) {
    BarCall call;
    call.mode = mode;
    call.selected = selected;
    call.hotKeysOn = hotKeysOn;
    menuBar(items, call.barImage, call.hotKeysOn, -1, call.selected, kHotKey, kNormal, kHighlight,
            row, kGap, call.mode);
    return call;
  }

  ScriptedBackend* machine = nullptr;
};

TEST_F(MenuBarTest, DrawOnlyClearsTheRowAndLaysItemsOutAfterTheirGaps) {
  // Item 7 does not exist, which shows that drawing alone neither uses nor corrects the number.
  const BarCall call = run(kDrawOnlyMode, 7);
  EXPECT_EQ(call.mode, kInteractiveMode);
  EXPECT_EQ(call.selected, 7);  // left as it was
  EXPECT_EQ(rowText(kRow), Bytes(5, ' ') + "File" + Bytes(5, ' ') + "About" + Bytes(61, ' '));
  EXPECT_EQ(attributeAt(kRow, 6), kHotKeyCell);
  EXPECT_EQ(attributeAt(kRow, 15), kHotKeyCell);
  // Samples gaps, item letters other than the hot keys, and both ends of the row.
  for (const int column : {1, 7, 9, 10, 14, 16, 19, 80}) {
    EXPECT_EQ(attributeAt(kRow, column), kNormal) << column;
  }
  EXPECT_EQ(call.barImage, "old");  // hot keys on: no image taken
  EXPECT_EQ(rowText(kRow + 1, 1, 3), "xxx");
}

// The @ does not count towards the width. One more letter gives 5 * 2 + 71 = 81, and the bar is
// refused with a message, with mode and selection left as they were.
TEST_F(MenuBarTest, WidthBudgetAcceptsEightyAndRefusesEightyOne) {
  // gap * (n + 1) + widths: 5 * 2 + 70 = 80.
  const BarCall fits = run(kDrawOnlyMode, 0, {"", "@" + Bytes(70, 'w'), ""});
  EXPECT_EQ(rowText(kRow, 6, 75), Bytes(70, 'w'));
  EXPECT_NE(rowText(12, 27, 52), "Horizontal Menu is too big");
  EXPECT_EQ(fits.mode, kInteractiveMode);

  SetUp();
  const BarCall refused = run(kDrawOnlyMode, 3, {"", "@" + Bytes(71, 'w'), ""});
  EXPECT_EQ(rowText(12, 27, 52), "Horizontal Menu is too big");
  EXPECT_EQ(attributeAt(12, 27), 0x70);
  EXPECT_EQ(rowText(kRow), Bytes(80, 'x'));  // nothing drawn
  EXPECT_EQ(refused.mode, kDrawOnlyMode);
  EXPECT_EQ(refused.selected, 3);
  EXPECT_FALSE(console().cursorVisible);
}

TEST_F(MenuBarTest, HotKeysChooseAtOnceInEitherCaseAndWithAlt) {
  struct Case {
    KeyCode key;
    int selected, column;
  };
  // Alt with a letter arrives as the negated scan code, which keeps it apart from the positive
  // character codes.
  const KeyCode altF = static_cast<KeyCode>(-letterScanCode('F'));
  const KeyCode altA = static_cast<KeyCode>(-letterScanCode('A'));
  for (const Case c :
       {Case{'f', 1, 6}, Case{'F', 1, 6}, Case{altF, 1, 6}, Case{'a', 2, 15}, Case{altA, 2, 15}}) {
    SetUp();
    machine->key(c.key);
    const BarCall call = run(kInteractiveMode);
    EXPECT_EQ(call.selected, c.selected) << c.key;
    EXPECT_EQ(call.mode, c.column) << c.key;
    EXPECT_EQ(call.hotKeysOn, 1);
    EXPECT_EQ(machine->bells, 0);
    // The hot key was the whole script, so no Enter is needed after it.
    EXPECT_TRUE(machine->scriptFinished());
    // The chosen item is all in the highlight colours, its letter too.
    for (int column = c.column; column < c.column + 4; ++column) {
      EXPECT_EQ(attributeAt(kRow, column), kHighlight) << column;
    }
  }
}

TEST_F(MenuBarTest, TheLastItemWithTheHotKeyWins) {
  machine->key('f');
  const BarCall call = run(kInteractiveMode, 0, {"", "@Foo", "@Far", ""});
  EXPECT_EQ(call.selected, 2);
  // Foo takes columns 6 to 8 and the gap 9 to 13, so Far starts at 14.
  EXPECT_EQ(call.mode, 14);
}

TEST_F(MenuBarTest, ArrowsFromNothingAndEnter) {
  struct Case {
    std::vector<KeyCode> keys;
    int selected, column;
  };
  const Case cases[] = {
      {{kKeyLeft, kKeyEnter}, 2, 15},
      {{kKeyRight, kKeyEnter}, 1, 6},
      {{kKeyLeft, kKeyLeft, kKeyEnter}, 1, 6},
      {{kKeyRight, kKeyLeft, kKeyEnter}, 2, 15},
      {{kKeyRight, kKeyRight, kKeyRight, kKeyEnter}, 1, 6},
      // Enter with nothing highlighted is ignored, without a beep.
      {{kKeyEnter, kKeyRight, kKeyEnter}, 1, 6},
  };
  for (const Case& c : cases) {
    SetUp();
    for (const KeyCode key : c.keys) machine->key(key);
    // Passes in item 2 to show that it is not the starting point: from 2, a single Left would give
    // 1, but the result is 2, as when nothing is highlighted. From there the arrows wrap, so Right
    // three times goes 1, 2, 1.
    const BarCall call = run(kInteractiveMode, 2);
    EXPECT_EQ(call.selected, c.selected);
    EXPECT_EQ(call.mode, c.column);
    EXPECT_EQ(machine->bells, 0);
    EXPECT_TRUE(machine->scriptFinished());
  }
}

TEST_F(MenuBarTest, LeftHighlightsTheLastItemAndKeepsWaiting) {
  machine->key(kKeyLeft);
  // The call ends by exception, so no BarCall comes back and only the screen can be checked.
  EXPECT_THROW(run(kInteractiveMode), ScriptExhausted);
  EXPECT_EQ(attributeAt(kRow, 15), kHighlight);
  EXPECT_EQ(attributeAt(kRow, 6), kHotKeyCell);
}

TEST_F(MenuBarTest, CancelsClearEverythingAndTakeThePlainBarImage) {
  struct Case {
    KeyCode key;
    int bells;
  };
  const KeyCode altZ = static_cast<KeyCode>(-letterScanCode('Z'));
  for (const Case c : {Case{kKeyEsc, 0}, Case{'z', 1}, Case{altZ, 1}, Case{kKeyTab, 1},
                       Case{kKeyF1, 1}, Case{'1', 1}}) {
    SetUp();
    // Right highlights File first, so the checks below also show that a cancel removes the
    // highlight.
    machine->key(kKeyRight).key(c.key);
    const BarCall call = run(kInteractiveMode);
    EXPECT_EQ(call.selected, 0) << c.key;
    EXPECT_EQ(call.mode, kInteractiveMode);
    EXPECT_EQ(call.hotKeysOn, 0);
    EXPECT_EQ(machine->bells, c.bells) << c.key;
    // Rows 2 and 3, with the letters no longer coloured.
    EXPECT_EQ(call.barImage, readCells(kRowBytes, 2 * kRowBytes));
    EXPECT_EQ(attributeAt(kRow, 6), kNormal);
    EXPECT_EQ(attributeAt(kRow, 15), kNormal);
  }
}

// No key is queued: the call highlights the item and returns at once. With two items, 0 wraps to 2
// and 3 wraps to 1.
TEST_F(MenuBarTest, ShowModeWrapsTheItemNumberAndDoesNotClear) {
  struct Case {
    int selected, expected, column;
  };
  for (const Case c : {Case{0, 2, 15}, Case{3, 1, 6}, Case{1, 1, 6}, Case{2, 2, 15}}) {
    SetUp();
    const BarCall call = run(6, c.selected);
    EXPECT_EQ(call.selected, c.expected) << c.selected;
    EXPECT_EQ(call.mode, c.column) << c.selected;
    EXPECT_EQ(attributeAt(kRow, c.column), kHighlight);
    EXPECT_EQ(rowText(kRow, 1, 5), "xxxxx");
  }
}

TEST_F(MenuBarTest, NegativeModeDrawsPlainlyAndChangesNothing) {
  // With hot keys off the letters are not coloured and the image is taken, the reverse of the
  // draw-only test. Item 2 is passed in but gets no highlight.
  const BarCall call = run(-1, 2, kBar, 0);
  EXPECT_EQ(call.mode, -1);
  EXPECT_EQ(call.selected, 2);
  EXPECT_EQ(rowText(kRow, 1, 10), "xxxxxFilex");
  EXPECT_EQ(attributeAt(kRow, 15), kNormal);
  EXPECT_EQ(call.barImage, readCells(kRowBytes, 2 * kRowBytes));
}

TEST_F(MenuBarTest, TheImageOfTheLastRowStaysOnTheScreen) {
  const BarCall call = run(-1, 0, kBar, 0, kScreenRows);
  // The image is two rows elsewhere; below the last row there is no second one, so a single row is
  // expected.
  EXPECT_EQ(call.barImage, readCells(24 * kRowBytes, kRowBytes));
}

TEST_F(MenuBarTest, APressChoosesOnlyOnTheItemText) {
  struct Case {
    int row, column, buttons, selected;
  };
  // Tries the first and last letter of each item, the cells just past them, the left margin, the
  // row below and the other button. A press on column 9 still returns 6, the start of the item and
  // not the pressed cell.
  const Case cases[] = {
      {kRow, 6, 1, 1},  {kRow, 9, 1, 1}, {kRow, 15, 1, 2},    {kRow, 19, 1, 2}, {kRow, 10, 1, 0},
      {kRow, 20, 1, 0}, {kRow, 1, 1, 0}, {kRow + 1, 7, 1, 0}, {kRow, 7, 2, 0},
  };
  for (const Case& c : cases) {
    SetUp();
    // A press that picks nothing leaves the bar waiting for the Esc.
    machine->press(c.row, c.column, c.buttons).release().key(kKeyEsc);
    const BarCall call = run(kInteractiveMode);
    EXPECT_EQ(call.selected, c.selected) << c.row << "," << c.column;
    if (c.selected != 0) {
      EXPECT_EQ(call.mode, c.selected == 1 ? 6 : 15);
      EXPECT_FALSE(machine->scriptFinished());  // the Esc was never read
    }
  }
}

}  // namespace
}  // namespace swaptex
