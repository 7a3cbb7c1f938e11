/*
 * Checks the mouse layer against scripted presses, releases and pauses on a virtual clock. The
 * tests imitate a box's wait loop with pollOnce, since button state and clicks show up over
 * several passes and not at the first call. Each test, or each case of a table that needs a
 * machine, makes a fresh one and then calls mouseReset, in that order, because the reset takes up
 * whether that machine has a mouse.
 */
#include "mouse/mouse.h"

#include <gtest/gtest.h>

#include "platform/keyboard.h"
#include "platform/mouse_driver.h"
#include "tests/support/machine.h"

namespace swaptex {
namespace {

using testing::freshMachine;

// The loop every box uses while no key waits: status, then the click test.
struct Poll {
  int right = 0, left = 0, row = 0, column = 0, clicked = 0;
};

Poll pollOnce() {
  Poll p;
  keyWaiting();
  mouseShow();
  mouseStatus(p.right, p.left, p.row, p.column);
  p.clicked = mouseLeftClicked();
  return p;
}

Poll pollUntilClick(int maxPasses = 200) {
  for (int i = 0; i < maxPasses; ++i) {
    const Poll p = pollOnce();
    if (p.clicked) return p;
  }
  // Giving up after maxPasses turns a lost click into a failed check instead of an endless loop.
  // Row 0 cannot be mistaken for a position, as cells count from 1.
  return {};
}

TEST(MouseTest, ResetAnswersWhetherTheTerminalReportsTheMouse) {
  ScriptedBackend& machine = freshMachine();
  EXPECT_EQ(mouseReset(), -1);
  machine.mouse = false;
  EXPECT_EQ(mouseReset(), 0);
}

// The cell is the pixel divided by 8, rounded down, plus 1: 199 / 8 is 24, which gives 25.
TEST(MouseTest, PixelsMapToCellsEightToACell) {
  struct Case {
    int pixel, cell;
  };
  for (const Case c : {Case{0, 1}, Case{7, 1}, Case{8, 2}, Case{199, 25}, Case{639, 80}}) {
    EXPECT_EQ(cellOfPixel(c.pixel), c.cell) << c.pixel;
  }
}

// The pointer shows only while the count is 0. From 0, two hides give -2, so one show gives -1,
// still hidden, and the next brings it back. mouseUnhide goes from -3 to 0 in one call.
TEST(MouseTest, VisibilityCountNeverRisesAboveZero) {
  freshMachine();
  mouseReset();
  EXPECT_FALSE(console().pointerShown);
  mouseShow();
  mouseShow();
  EXPECT_TRUE(console().pointerShown);
  mouseHide();
  mouseHide();
  mouseShow();
  EXPECT_FALSE(console().pointerShown);
  mouseShow();
  EXPECT_TRUE(console().pointerShown);
  // What a wait's many passes do: shown however often it was hidden.
  for (int i = 0; i < 3; ++i) mouseHide();
  mouseUnhide();
  EXPECT_TRUE(console().pointerShown);
  EXPECT_EQ(pointerVisibilityCount(), 0);

  // Without a driver, show and hide do nothing.
  ScriptedBackend& machine = freshMachine();
  machine.mouse = false;
  mouseReset();
  mouseHide();
  mouseShow();
  mouseShow();
  mouseUnhide();
  EXPECT_FALSE(console().pointerShown);
  EXPECT_EQ(pointerVisibilityCount(), -1);
}

// The button value is matched as a whole, not bit by bit: 1 sets left, 2 right and 3 both, but 7
// sets neither although it contains both bits.
TEST(MouseTest, StatusSetsOnlyTheFlagsOfTheLeftAndRightButtons) {
  struct Case {
    int buttons, right, left;
  };
  // -1: the flag was left as it was before the call.
  for (const Case c :
       {Case{1, -1, 1}, Case{2, 1, -1}, Case{3, 1, 1}, Case{4, -1, -1}, Case{7, -1, -1}}) {
    ScriptedBackend& machine = freshMachine();
    mouseReset();
    machine.press(10, 20, c.buttons);
    Poll p;
    for (int i = 0; i < 50 && p.row == 0; ++i) {
      keyWaiting();
      int right = -1, left = -1, row = 0, column = 0;
      mouseStatus(right, left, row, column);
      if (row == 10) p = {right, left, row, column, 0};
    }
    EXPECT_EQ(p.column, 20);
    EXPECT_EQ(p.right, c.right) << c.buttons;
    EXPECT_EQ(p.left, c.left) << c.buttons;
  }
}

TEST(MouseTest, AClickWhosePressAndReleaseArriveTogetherIsSeen) {
  ScriptedBackend& machine = freshMachine();
  mouseReset();
  machine.click(7, 33);
  const Poll p = pollUntilClick();
  EXPECT_EQ(p.clicked, 1);
  EXPECT_EQ(p.row, 7);
  EXPECT_EQ(p.column, 33);
}

// Each click is reported once, in order and at its own position, even if later ones are already
// queued.
TEST(MouseTest, ManyFastClicksAreAllSeen) {
  ScriptedBackend& machine = freshMachine();
  mouseReset();
  for (int i = 1; i <= 5; ++i) machine.click(i, i * 10);
  for (int i = 1; i <= 5; ++i) {
    const Poll p = pollUntilClick();
    EXPECT_EQ(p.clicked, 1) << i;
    EXPECT_EQ(p.row, i);
    EXPECT_EQ(p.column, i * 10);
  }
}

TEST(MouseTest, AHeldButtonIsNoClickUntilReleased) {
  ScriptedBackend& machine = freshMachine();
  mouseReset();
  machine.press(3, 3).pause(1.0).release();
  int heldPolls = 0;
  Poll p;
  for (int i = 0; i < 500 && !p.clicked; ++i) {
    p = pollOnce();
    // Counts the passes that saw the button down without a click, which proves that the wait loop
    // keeps running during the hold.
    if (p.left && !p.clicked) ++heldPolls;
  }
  EXPECT_EQ(p.clicked, 1);
  EXPECT_GT(heldPolls, 5);
  EXPECT_GE(machine.clock, 1.0);
}

// With the left button alone down, the click test lets more than 0.04 s pass waiting for a
// release, then answers 0 because the press lasts 5 s. In the other states it answers without that
// wait.
TEST(MouseTest, TheClickTestWaitsOnlyForTheLeftButtonAlone) {
  struct Case {
    int buttons;
    bool waits;
  };
  for (const Case c : {Case{2, false}, Case{3, false}, Case{0, false}, Case{1, true}}) {
    ScriptedBackend& machine = freshMachine();
    mouseReset();
    machine.press(4, 4, c.buttons).pause(5);
    int right = 0, left = 0, row = 0, column = 0;
    for (int i = 0; i < 20 && row != 4; ++i) {
      keyWaiting();
      mouseStatus(right, left, row, column);
    }
    const double before = machine.clock;
    EXPECT_EQ(mouseLeftClicked(), 0);
    EXPECT_EQ(machine.clock > before + 0.04, c.waits) << c.buttons;
  }
}

}  // namespace
}  // namespace swaptex
