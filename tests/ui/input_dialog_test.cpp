/*
 * Checks the two-field input dialog from the outside, by scripting keys, pastes and clicks and
 * then reading the result key, the two texts and the recorded screens. Each test queues its whole
 * script before calling the dialog, because the dialog runs until something ends it. What the user
 * saw on the way comes from snapshots kept at each event and sleep, and the final screen must
 * equal the painted background. A test that runs several prompts calls SetUp again between them,
 * so that scripts, texts and snapshots do not mix.
 */
#include "ui/input_dialog.h"

#include <gtest/gtest.h>

#include <vector>

#include "mouse/mouse.h"
#include "platform/backend.h"
#include "platform/timing.h"
#include "tests/support/machine.h"
#include "ui/buttons.h"
#include "ui/text.h"
#include "ui/text_field.h"

namespace swaptex {
namespace {

using testing::attributeIn;
using testing::charIn;
using testing::rowTextIn;
using testing::screenBytes;

// The wait's length after conversion to ticks and back to seconds. The snapshot helpers are given
// this value to pick out the pressed-button wait, so it must follow the same rounding as the
// dialog's sleep.
const double kPressedWait = static_cast<double>(waitTicks(kPressedButtonSeconds)) / kTicksPerSecond;

// All 256 byte values, so the allowed set turns away no character a test types.
Bytes allCodes() {
  Bytes codes;
  for (int code = 0; code < 256; ++code) codes += static_cast<char>(code);
  return codes;
}

// Fills up with blanks to 40 characters, the field width in these tests; a longer start would be
// cut.
Bytes padded(const Bytes& start) {
  Bytes text = start;
  text.resize(40, ' ');
  return text;
}

// The change-text command's prompt: box columns 9 to 71, rows 6 to 13.
constexpr int kTop = 6;
// The columns follow from the box: labels start at 9 + 2 = 11, the longer one has 18 characters
// and ends at 28, and after one blank the fields begin at 30 and end at 69.
constexpr int kLeft = 9;
constexpr int kFieldColumn = 30;
constexpr int kFirstRow = 7;
constexpr int kSecondRow = 9;
constexpr int kButtonRow = 11;
// The Ok face covers columns 12 to 15 with its shadow at 16, and the Esc face 21 to 25 with its
// shadow at 26.
constexpr int kOk = 12;
constexpr int kEsc = 21;
constexpr int kButtonAttr = 79;
constexpr int kFieldAttr = 14;
// 112 is 0x70, the attribute the layout test also expects on the buttons' half-block shadows.
constexpr int kWindowAttr = 112;

class InputDialogTest : public ::testing::Test {
 protected:
  // Tests also call this directly to start over with a new script and blank texts.
  void SetUp() override {
    machine = &testing::freshMachine();
    // Must be set before the prompt runs, or the screen checks have no snapshots to look at.
    machine->keepScreens = true;
    mousePresent = mouseReset();
    // Characters vary by column and attributes by row, so a background put back in the wrong place
    // or only in part differs from before.
    testing::paintScreen([](int, int column) { return '0' + column % 10; },
                         [](int row, int) { return row; });
    before = screenBytes();
    text1 = padded("");
    text2 = padded("");
  }

  // Runs the dialog on text1 and text2, which it updates in place, and returns the key that ended
  // it. The script must already hold an event that ends the box, or the backend throws
  // ScriptExhausted.
  KeyCode prompt() {
    KeyCode key = kDrawOnlyKey;
    inputDialog("String to Find:", "Change to String :", text1, text2, key, options());
    return key;
  }

  // The change command's settings.
  InputDialogOptions options() const {
    return {.allowed = allCodes(),
            .mousePresent = mousePresent,
            .fillChar = 176,
            .top = kTop,
            .buttonAttr = kButtonAttr,
            .fieldAttr = kFieldAttr,
            .windowAttr = kWindowAttr,
            .shadow = kShadow,
            .frameStyle = kSingleFrame};
  }

  // The box closed after showing that button pressed for half a second.
  void expectClosedWith(KeyCode key) {
    // Exactly one such wait is expected, so call this once per SetUp and prompt.
    EXPECT_EQ(testing::sleepScreens(*machine, kPressedWait).size(), 1u);
    const ScreenSnapshot& s = pressed();
    const int at = key == kKeyEnter ? kOk : kEsc;
    const Bytes face = key == kKeyEnter ? " Ok " : " Esc ";
    // For Ok the row below is checked blank over columns 13 to 16, its whole shadow. For Esc it is
    // columns 22 to 27, one past the shadow's end at 26.
    const int cleared = key == kKeyEnter ? 4 : 6;
    const int other = key == kKeyEnter ? kEsc : kOk;
    // A pressed button moves one column right: the cell where its face began turns to window
    // colour and the face starts at the next one.
    EXPECT_EQ(rowTextIn(s, kButtonRow, at, at + static_cast<int>(face.size())), " " + face);
    EXPECT_EQ(attributeIn(s, kButtonRow, at), kWindowAttr);
    EXPECT_EQ(attributeIn(s, kButtonRow, at + 1), kButtonAttr);
    EXPECT_EQ(rowTextIn(s, kButtonRow + 1, at + 1, at + cleared), Bytes(cleared, ' '));
    EXPECT_EQ(attributeIn(s, kButtonRow + 1, at + cleared), kWindowAttr);
    EXPECT_EQ(charIn(s, kButtonRow + 1, other + 1), 0xDF);  // the other stays up
    // The live screen, not a snapshot: by now the box must be gone and the background back.
    EXPECT_EQ(screenBytes(), before);
    EXPECT_FALSE(console().pointerShown);
  }

  // The box as the user saw it when the first event arrived, and during the
  // wait that shows the pressed button.
  const ScreenSnapshot& seen() const { return testing::firstEventScreen(*machine); }
  const ScreenSnapshot& pressed() const { return testing::sleepScreen(*machine, kPressedWait); }

  // Points at the machine freshMachine returned; the fixture does not own it, and SetUp replaces
  // it.
  ScriptedBackend* machine = nullptr;
  int mousePresent = 0;
  Bytes before;
  Bytes text1;
  Bytes text2;
};

TEST_F(InputDialogTest, LayoutOfTheChangeCommandsPrompt) {
  // Esc is the first event, so its snapshot shows the box as drawn, before any input changed it.
  machine->key(kKeyEsc);
  prompt();
  const ScreenSnapshot& s = seen();
  // The close box takes columns 10 to 12 of the frame, with its mark at 11, the one column the
  // click test finds active.
  EXPECT_EQ(rowTextIn(s, kTop, kLeft, kLeft + 4), "\xDA[\xFE]\xC4");
  EXPECT_EQ(rowTextIn(s, kTop, 71, 71), "\xBF");
  EXPECT_EQ(rowTextIn(s, 13, 9, 9), "\xC0");
  EXPECT_EQ(rowTextIn(s, 13, 71, 71), "\xD9");
  // The box ends at column 71 and row 13, so these two cells lie in its shadow, to the right and
  // below.
  EXPECT_EQ(attributeIn(s, 14, 73), 8);
  EXPECT_EQ(attributeIn(s, 13, 72), 8);
  EXPECT_EQ(rowTextIn(s, kFirstRow, 11, 25), "String to Find:");
  EXPECT_EQ(rowTextIn(s, kSecondRow, 11, 28), "Change to String :");
  EXPECT_EQ(attributeIn(s, kSecondRow, 11), kWindowAttr);
  // The text is 40 blanks, yet the field shows the fill character 0xB0 in their place.
  EXPECT_EQ(rowTextIn(s, kFirstRow, kFieldColumn - 1, kFieldColumn + 41),
            " " + Bytes(40, '\xB0') + " \xB3");
  EXPECT_EQ(attributeIn(s, kFirstRow, kFieldColumn), kFieldAttr);
  EXPECT_EQ(rowTextIn(s, kSecondRow, kFieldColumn, kFieldColumn + 39), Bytes(40, '\xB0'));
  EXPECT_EQ(rowTextIn(s, kButtonRow, kOk, kOk + 4), " Ok \xDC");
  EXPECT_EQ(rowTextIn(s, kButtonRow + 1, kOk + 1, kOk + 4), Bytes(4, '\xDF'));
  EXPECT_EQ(rowTextIn(s, kButtonRow, kEsc, kEsc + 5), " Esc \xDC");
  EXPECT_EQ(rowTextIn(s, kButtonRow + 1, kEsc + 1, kEsc + 5), Bytes(5, '\xDF'));
  EXPECT_EQ(attributeIn(s, kButtonRow, kOk), kButtonAttr);
  EXPECT_EQ(attributeIn(s, kButtonRow, kOk + 4), 0x70);
  EXPECT_EQ(attributeIn(s, kButtonRow + 1, kEsc + 1), 0x70);
  expectClosedWith(kKeyEsc);
}

TEST_F(InputDialogTest, EnterMovesToTheSecondFieldAndEndsThere) {
  machine->type("abc").key(kKeyEnter).type("xyz").key(kKeyEnter);
  EXPECT_EQ(prompt(), kKeyEnter);
  EXPECT_EQ(text1, padded("abc"));
  EXPECT_EQ(text2, padded("xyz"));
  // The cursor row at every key.
  std::vector<int> cursorRows;
  for (const ScreenSnapshot& atKey : testing::keyScreens(*machine)) {
    cursorRows.push_back(atKey.cursorRow);
  }
  // A snapshot is taken as each key is handed over, before its effect: the first Enter still finds
  // the cursor on row 7, and x is the first key on row 9.
  const std::vector<int> rows = {7, 7, 7, 7, 9, 9, 9, 9};
  EXPECT_EQ(cursorRows, rows);
  expectClosedWith(kKeyEnter);
}

TEST_F(InputDialogTest, TabUpAndDownMoveBetweenTheFields) {
  // Each return to the first field starts after its last non-blank again.
  machine->type("a").key(kKeyTab).type("b").key(kKeyTab).type("c").key(kKeyDown);
  // Up in the first field goes round to the second: after e it leads there, f lands behind bd, and
  // Enter ends the box.
  machine->type("d").key(kKeyUp).type("e").key(kKeyUp).type("f").key(kKeyEnter);
  EXPECT_EQ(prompt(), kKeyEnter);
  EXPECT_EQ(text1, padded("ace"));
  EXPECT_EQ(text2, padded("bdf"));
  expectClosedWith(kKeyEnter);
}

TEST_F(InputDialogTest, EscEndsAtOnceKeepingWhatWasCommitted) {
  text2 = padded("kept");
  machine->type("abc").key(kKeyEsc);
  EXPECT_EQ(prompt(), kKeyEsc);
  // Esc drops what was typed in the current field; only a field already left keeps its new text,
  // as the second half shows with abc.
  EXPECT_EQ(text1, padded(""));
  EXPECT_EQ(text2, padded("kept"));
  expectClosedWith(kKeyEsc);

  SetUp();
  machine->type("abc").key(kKeyEnter).type("xyz").key(kKeyEsc);
  EXPECT_EQ(prompt(), kKeyEsc);
  EXPECT_EQ(text1, padded("abc"));
  EXPECT_EQ(text2, padded(""));
  expectClosedWith(kKeyEsc);
}

// A pasted line break is no Enter: the prompt stays open on the field the
// paste went into, and the next field gets nothing.
TEST_F(InputDialogTest, APasteTypesIntoTheFieldAndEndsNothing) {
  machine->paste("abc\rXYZ\r").type("d").key(kKeyTab).key(kKeyEsc);
  EXPECT_EQ(prompt(), kKeyEsc);
  const std::vector<ScreenSnapshot> atKeys = testing::keyScreens(*machine);
  // The paste is not among the key screens, leaving d, Tab and Esc; the indexing below depends on
  // this count.
  ASSERT_EQ(atKeys.size(), 3u);
  const ScreenSnapshot& afterPaste = atKeys[0];
  EXPECT_EQ(afterPaste.cursorRow, kFirstRow);
  // Three characters were taken, up to the line break, so the cursor stands at column 33.
  EXPECT_EQ(afterPaste.cursorColumn, kFieldColumn + 3);
  EXPECT_EQ(rowTextIn(afterPaste, kFirstRow, kFieldColumn, kFieldColumn + 39),
            "abc" + Bytes(37, '\xB0'));
  EXPECT_EQ(rowTextIn(afterPaste, kSecondRow, kFieldColumn, kFieldColumn + 39), Bytes(40, '\xB0'));
  EXPECT_EQ(rowTextIn(afterPaste, kButtonRow, kOk, kOk + 4), " Ok \xDC");
  EXPECT_EQ(atKeys[2].cursorRow, kSecondRow);
  EXPECT_EQ(text1, padded("abcd"));
  EXPECT_EQ(text2, padded(""));
  expectClosedWith(kKeyEsc);

  SetUp();
  // Up leaves the second field and so commits the paste; an Esc straight after it would drop the
  // text.
  machine->key(kKeyTab).paste("xyz\r").key(kKeyUp).key(kKeyEsc);
  EXPECT_EQ(prompt(), kKeyEsc);
  EXPECT_EQ(text1, padded(""));
  EXPECT_EQ(text2, padded("xyz"));
  expectClosedWith(kKeyEsc);
}

TEST_F(InputDialogTest, ClicksOnTheButtonsAndTheCloseBox) {
  struct Case {
    int row, column;
    KeyCode ends;  // 0: the click does nothing, and the Esc key after it ends
  };
  const Case cases[] = {
      {kButtonRow, kOk, kKeyEnter},
      {kButtonRow, kOk + 3, kKeyEnter},
      {kButtonRow, kOk + 4, 0},  // the ▄ of Ok
      {kButtonRow, kEsc, kKeyEsc},
      {kButtonRow, kEsc + 4, kKeyEsc},
      {kButtonRow, kEsc + 5, 0},
      {kButtonRow + 1, kOk + 2, 0},
      {kTop, kLeft + 2, kKeyEsc},  // the ■
      {kTop, kLeft + 1, 0},
      {kTop, kLeft + 3, 0},
      {20, 40, 0},
  };
  for (const Case& c : cases) {
    // Each case needs a new machine: a click that ends the box leaves the Esc key in the script,
    // and expectClosedWith counts the waits.
    SetUp();
    machine->type("ab").click(c.row, c.column).key(kKeyEsc);
    const KeyCode key = prompt();
    const Bytes where = std::to_string(c.row) + "," + std::to_string(c.column);
    EXPECT_EQ(key, c.ends == 0 ? kKeyEsc : c.ends) << where;
    // The script is used up only when the click did nothing and the Esc key had to end the box.
    EXPECT_EQ(machine->scriptFinished(), c.ends == 0) << where;
    // The click committed the field it ended.
    EXPECT_EQ(text1, padded("ab")) << where;
    expectClosedWith(key);
  }
}

TEST_F(InputDialogTest, ClicksMoveTheFocus) {
  // First field: a click on the second field's row, in any column, goes there.
  machine->type("a").click(kSecondRow, 3).type("b").key(kKeyEnter);
  EXPECT_EQ(prompt(), kKeyEnter);
  EXPECT_EQ(text1, padded("a"));
  EXPECT_EQ(text2, padded("b"));

  // Second field: a click anywhere but a button, its own row included, goes
  // back to the first field; so does a click on the first field's row.
  SetUp();
  // Traced: x goes into the second field, and the click on row 9 leads to the first, which takes
  // y. The clicks on row 7 and at 2,2 stay there, so z and w follow it; one Enter then moves on
  // and the next ends.
  machine->key(kKeyTab).type("x").click(kSecondRow, 50).type("y").click(kFirstRow, 60);
  machine->type("z").click(2, 2).type("w").key(kKeyEnter).key(kKeyEnter);
  EXPECT_EQ(prompt(), kKeyEnter);
  EXPECT_EQ(text1, padded("yzw"));
  EXPECT_EQ(text2, padded("x"));
  expectClosedWith(kKeyEnter);
}

TEST_F(InputDialogTest, KeysEndABoxPlacedOffTheTopOfTheScreen) {
  // Rows 0 and -5 put the frame or the buttons on row 0, where a field that
  // saw no click leaves its mouse row.
  for (const int top : {0, -5}) {
    SetUp();
    machine->type("a").key(kKeyEnter).type("b").key(kKeyEnter);
    KeyCode key = kDrawOnlyKey;
    InputDialogOptions atTop = options();
    atTop.top = top;
    inputDialog("String to Find:", "Change to String :", text1, text2, key, atTop);
    EXPECT_EQ(key, kKeyEnter) << top;
    EXPECT_EQ(text2, padded("b")) << top;
    EXPECT_EQ(screenBytes(), before) << top;
  }
}

TEST_F(InputDialogTest, WithoutAMouseThereIsNoCloseBox) {
  machine->mouse = false;
  // SetUp asked while the machine still had a mouse, so the result must be fetched again for
  // options() to pass on.
  mousePresent = mouseReset();
  machine->type("a").key(kKeyEnter).key(kKeyEnter);
  EXPECT_EQ(prompt(), kKeyEnter);
  EXPECT_EQ(rowTextIn(seen(), kTop, kLeft, kLeft + 4), Bytes("\xDA") + Bytes(4, '\xC4'));
  expectClosedWith(kKeyEnter);
}

// Worked out: 10 + 6 + 5 gives the width 21, from column 30 to 50. The labels start at 32, so the
// six-character one ends at 37 and the fields follow a blank at 39.
TEST_F(InputDialogTest, TheShorterTextSetsTheWidthAndTheLongerLabelTheFieldColumn) {
  // Text width 10, longer label 6: W = 21, left 30, right 50, fields at 39.
  text1 = Bytes(10, ' ');
  text2 = Bytes(10, ' ');
  machine->key(kKeyEsc);
  KeyCode key = kDrawOnlyKey;
  InputDialogOptions plain = options();
  plain.top = 3;
  plain.shadow = kNoShadow;
  plain.frameStyle = kDoubleFrame;
  inputDialog("Find:", "Change", text1, text2, key, plain);
  const ScreenSnapshot& s = seen();
  EXPECT_EQ(rowTextIn(s, 3, 30, 30), "\xC9");
  EXPECT_EQ(rowTextIn(s, 3, 50, 50), "\xBB");
  // The bottom row is 3 + 7 and the button row 3 + 5, the same distances as in the larger prompt;
  // Ok again begins three columns from the left edge.
  EXPECT_EQ(rowTextIn(s, 10, 30, 30), "\xC8");
  EXPECT_EQ(rowTextIn(s, 4, 38, 49), " " + Bytes(10, '\xB0') + " ");
  EXPECT_EQ(rowTextIn(s, 8, 33, 36), " Ok ");
  EXPECT_EQ(screenBytes(), before);
}

}  // namespace
}  // namespace swaptex
