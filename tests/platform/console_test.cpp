/*
 * Exercises the console layer: the cell store and text window, key and paste input, waits, tones
 * and random numbers. Input comes from a script and time from a virtual clock, so results are
 * exact and no test really waits. Scripted input arrives only while the code polls, which is why
 * the tests loop on keyWaiting or keyOrPasteWaiting before they read.
 */
#include "platform/console.h"

#include <gtest/gtest.h>

#include <climits>

#include "menus/menu_bar.h"
#include "mouse/mouse.h"
#include "platform/keyboard.h"
#include "platform/timing.h"
#include "platform/tones.h"
#include "tests/support/machine.h"
#include "ui/yes_no_box.h"

namespace swaptex {
namespace {

using testing::freshMachine;
using testing::rowText;

class ConsoleTest : public ::testing::Test {
 protected:
  // The test framework builds a new fixture object for each test, so this gives every test its own
  // machine.
  ScriptedBackend& machine = freshMachine();
};

// A cell is two bytes, the character and then its attribute, here 1 * 16 + 14 = 0x1E. Rows and
// columns count from 1 but offsets from 0, so row 3, column 5 is at 328.
TEST_F(ConsoleTest, CellStoreLaysCellsOutRowByRow) {
  moveCursor(3, 5);
  setColourPair(14, 1);
  writeText("AB");
  const Bytes cells = readCells(cellOffset(3, 5), 4);
  // The literal is split because "\x1EB" would be read as one longer hex escape.
  EXPECT_EQ(cells, Bytes("A\x1E"
                         "B\x1E"));
  EXPECT_EQ(cellOffset(3, 5), 2 * 160 + 4 * 2);
  EXPECT_EQ(charAt(3, 6), 'B');
  EXPECT_EQ(attributeAt(3, 6), 0x1E);
  EXPECT_EQ(cursorColumn(), 7);
}

TEST_F(ConsoleTest, WritingWrapsAtTheWindowEdgeAndScrollsOnlyTheWindow) {
  moveCursor(1, 1);
  writeText("outside");
  setTextWindow(5, 11, 7, 20);
  moveCursor(5, 11);
  writeText("0123456789abcdefghij");  // fills rows 5 and 6 exactly
  EXPECT_EQ(rowText(5, 11, 20), "0123456789");
  EXPECT_EQ(rowText(6, 11, 20), "abcdefghij");
  // The text has just filled row 6, but the wrap is still pending, so this moves to row 7 and not
  // past it.
  newLine();
  writeText("line three");
  newLine();  // at the bottom row: the window scrolls up by one row
  writeText("four");
  EXPECT_EQ(rowText(5, 11, 20), "abcdefghij");
  EXPECT_EQ(rowText(6, 11, 20), "line three");
  EXPECT_EQ(rowText(7, 11, 20), "four      ");
  EXPECT_EQ(rowText(1, 1, 7), "outside");
  EXPECT_EQ(charAt(5, 10), ' ');
  EXPECT_EQ(charAt(5, 21), ' ');
}

// 2000 characters are exactly 25 rows of 80. The cursor stays pending after the last cell, and
// even an empty write does not trigger the scroll.
TEST_F(ConsoleTest, FillingTheLastCellDoesNotScroll) {
  moveCursor(1, 1);
  writeText(Bytes(2000, 'x'));
  writeText("");
  for (int row = 1; row <= 25; ++row) EXPECT_EQ(rowText(row), Bytes(80, 'x')) << row;
  writeText("y");  // only the next character scrolls
  EXPECT_EQ(rowText(25), "y" + Bytes(79, ' '));
}

TEST_F(ConsoleTest, NewLineAfterAFullRowStartsTheNextRowOnly) {
  moveCursor(2, 1);
  writeText(Bytes(80, 'a'));
  newLine();
  EXPECT_EQ(cursorRow(), 3);
  EXPECT_EQ(cursorColumn(), 1);
}

TEST_F(ConsoleTest, ClearScreenClearsOnlyTheTextWindow) {
  setColourPair(7, 0);
  moveCursor(1, 1);
  writeText(Bytes(2000, '#'));
  setColourPair(7, 1);
  setTextWindow(5, 11, 22, 70);
  clearScreen();
  EXPECT_EQ(cursorRow(), 5);
  EXPECT_EQ(cursorColumn(), 11);
  EXPECT_EQ(rowText(5, 11, 70), Bytes(60, ' '));
  EXPECT_EQ(attributeAt(22, 70), 0x17);
  EXPECT_EQ(charAt(4, 11), '#');
  EXPECT_EQ(charAt(5, 10), '#');
  EXPECT_EQ(charAt(23, 70), '#');
  EXPECT_EQ(charAt(5, 71), '#');
}

// Writes are cut at both ends of the store: four bytes at offset -2 lose the first two and leave
// "zz" at offset 0. The INT_MAX and INT_MIN calls check that adding offset and length does not
// overflow into a valid range.
TEST_F(ConsoleTest, WritesOutsideTheScreenAreClipped) {
  moveCursor(0, -5);
  writeText("abc");
  moveCursor(26, 1);
  writeText("abc");
  writeCells(-2, "zzzz");
  writeCells(kCellStoreBytes - 2, "q\x07qq");
  setTextWindow(-3, -3, 99, 99);
  EXPECT_EQ(readCells(kCellStoreBytes - 2, 10), Bytes("q\x07"));
  EXPECT_EQ(charAt(0, 1), 0);
  EXPECT_EQ(charAt(26, 1), 0);
  EXPECT_EQ(readCells(-10, 12), Bytes("zz"));
  EXPECT_EQ(readCells(INT_MAX - 1, 10), "");
  EXPECT_EQ(readCells(INT_MIN, INT_MAX), "");
  writeCells(INT_MAX - 1, "ab");
  writeCells(INT_MIN, "ab");
  EXPECT_EQ(readCells(0, 2), Bytes("zz"));
}

// A special key reads as two bytes, a zero and its scan code, while readKeyCode gives one number.
// Reading Ins turns on bit 0x80 of the shift state, and a read with nothing waiting gives an empty
// string.
TEST_F(ConsoleTest, KeyBytesAndKeyCodes) {
  machine.key(kKeyF1).type("a").key(kKeyIns);
  while (!keyWaiting()) {
  }
  EXPECT_EQ(readKey(), Bytes("\0;", 2));  // F1: 0 and 59
  while (!keyWaiting()) {
  }
  EXPECT_EQ(readKeyCode(), 'a');
  EXPECT_EQ(shiftState() & 0x80, 0);
  while (!keyWaiting()) {
  }
  EXPECT_EQ(readKeyCode(), kKeyIns);
  EXPECT_EQ(shiftState() & 0x80, 0x80);
  EXPECT_EQ(readKey(), "");
}

TEST_F(ConsoleTest, APasteReachesOnlyTheReaderThatAsksForIt) {
  machine.paste("p\u00e9").type("a").paste("q").paste("r").type("b");
  while (!keyWaiting()) {
  }
  EXPECT_EQ(readKeyCode(), 'a');  // the paste before it is gone
  while (!keyWaiting()) {
  }
  EXPECT_EQ(readKey(), "b");

  machine.paste("p\u00e9\rq").key(kKeyIns);
  while (!keyOrPasteWaiting()) {
  }
  const KeyOrPaste paste = readKeyOrPaste();
  EXPECT_TRUE(paste.paste);
  EXPECT_EQ(paste.key, 0);
  EXPECT_EQ(paste.text, "p\x82");
  while (!keyOrPasteWaiting()) {
  }
  const KeyOrPaste ins = readKeyOrPaste();
  EXPECT_FALSE(ins.paste);
  EXPECT_EQ(ins.key, kKeyIns);
  EXPECT_EQ(shiftState() & 0x80, 0x80);
}

// The boxes that read keys see no keys in a paste: neither its letters nor
// its line breaks choose anything.
TEST_F(ConsoleTest, APasteChoosesNothingAtTheMenuBarOrInAYesNoBox) {
  // The typed n and f are the only keys that count. Had a paste got through, y would have answered
  // the box and a would have picked the second bar item.
  const int mousePresent = mouseReset();
  machine.paste("a\r").paste("y").type("n");
  EXPECT_EQ(yesNoBox(" Is this file a text file? ", mousePresent, 10, 30, 112, 1, 1), 0);

  const TextTable bar = {"", "@File", "@About", ""};
  Bytes barImage;
  int hotKeysOn = 1;
  int selected = 0;
  int mode = 0;
  machine.paste("a\r").type("f");
  menuBar(bar, barImage, hotKeysOn, mousePresent, selected, 4, 0x70, 0x0F, 2, 5, mode);
  EXPECT_EQ(selected, 1);
  EXPECT_EQ(machine.bells, 0);
  EXPECT_TRUE(machine.scriptFinished());
}

// At about 18 ticks a second, 0.03 s is 0.54 of a tick and rounds to 1, while 0.01 s rounds to
// none. Negative times count as zero.
TEST(WaitTicks, RoundsToTheNearestTick) {
  struct Case {
    double seconds;
    long ticks;
  };
  for (const Case c : {Case{0.01, 0}, Case{0.03, 1}, Case{0.05, 1}, Case{0.5, 9}, Case{1.0, 18},
                       Case{0, 0}, Case{-1, 0}}) {
    EXPECT_EQ(waitTicks(c.seconds), c.ticks) << c.seconds;
  }
}

// A tone's length is given in ticks and rounded to 32nds: 0.4 * 32 = 12.8 becomes 13. The final
// sum adds one tick of waiting, the tone and the beep's 8 ticks.
TEST_F(ConsoleTest, WaitsAndTonesRunOnTheVirtualClock) {
  wait(0.01);
  EXPECT_EQ(machine.clock, 0);
  wait(0.03);
  EXPECT_DOUBLE_EQ(machine.clock, 1 / kTicksPerSecond);
  playTone(800, 0.4);
  ASSERT_EQ(machine.tones.size(), 1u);
  EXPECT_EQ(machine.tones[0].hertz, 800);
  EXPECT_DOUBLE_EQ(machine.tones[0].seconds, 13.0 / 32 / kTicksPerSecond);
  beep();
  EXPECT_EQ(machine.bells, 1);
  EXPECT_DOUBLE_EQ(machine.clock, (1 + 13.0 / 32 + 8) / kTicksPerSecond);
}

// A terminal emulator's bell does not last: a beep must not stall the
// keyboard for a tone nobody hears, and tones are not played at all.
TEST_F(ConsoleTest, WhereTonesDoNotSoundABeepIsTheBellAlone) {
  machine.tonesSound = false;
  EXPECT_FALSE(tonesSound());
  beep();
  playTone(800, 0.4);
  EXPECT_EQ(machine.bells, 1);
  EXPECT_TRUE(machine.tones.empty());
  EXPECT_EQ(machine.clock, 0);
}

// 5000 draws over five buckets should give about 1000 each, so 800 leaves room for chance. A draw
// of 1.0 would index past the last bucket.
TEST_F(ConsoleTest, RandomIsUniformAndRepeatsAfterTheSameSeed) {
  seedRandom(1234.5);
  double lowest = 1;
  double highest = 0;
  int buckets[5] = {};
  for (int i = 0; i < 5000; ++i) {
    const double r = random();
    lowest = std::min(lowest, r);
    highest = std::max(highest, r);
    ++buckets[static_cast<int>(5 * r)];
  }
  EXPECT_GE(lowest, 0.0);
  EXPECT_LT(highest, 1.0);
  for (const int count : buckets) EXPECT_GT(count, 800);
  seedRandom(1234.5);
  const double first = random();
  seedRandom(1234.5);
  EXPECT_EQ(random(), first);
  EXPECT_DOUBLE_EQ(timeOfDay(), 12 * 3600.0);
}

TEST_F(ConsoleTest, AnExhaustedScriptNamesTheWaitingFunction) {
  try {
    while (!keyWaiting()) {
    }
    FAIL() << "the wait should have been stopped";
  } catch (const ScriptExhausted& e) {
    EXPECT_NE(std::string(e.what()).find("keyWaiting"), std::string::npos) << e.what();
  }
}

// The first check answers no although x is scripted, so a one-off check cannot use up a key meant
// for a later wait.
TEST_F(ConsoleTest, ASingleCheckForAWaitingKeyDoesNotTakeTheNextScriptedKey) {
  machine.type("x");
  EXPECT_FALSE(keyWaiting());
  while (!keyWaiting()) {
  }
  EXPECT_EQ(readKeyCode(), 'x');
}

}  // namespace
}  // namespace swaptex
